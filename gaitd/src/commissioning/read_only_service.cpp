#include "gaitd/commissioning/read_only_service.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <expected>
#include <utility>

#include "gaitd/commissioning/feetech_read_only.hpp"
#include "gaitd/commissioning/read_only_reading.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech_bus.hpp"
#include "zorl_control/body/feetech/feetech_torque.hpp"

namespace gaitd::read_only_service {
namespace {

namespace feetech = zorl_control::feetech;

struct OpenBus {
  feetech::FeetechPort port;
  json::Array torque_at_start;
};

std::string identity_mismatch(const std::vector<std::uint8_t>& received) {
  return fmt::format("expected FT6 IMU200 identity 06 00 00 00 f2, received [{:02x}]",
                     fmt::join(received, ", "));
}

// One start-up attempt; the error is the waiting reason.
std::expected<OpenBus, std::string> open_bus(const std::string& path, const zorl::Clock& clock) {
  auto port = feetech::open_read_only(path, clock);
  if (!port) return std::unexpected(port.error().text());
  auto identity = feetech::read_registers(*port, feetech::IMU_ID, feetech::FT6_IDENTITY_REGISTER,
                                          feetech::FT6_IDENTITY.size());
  if (!identity) return std::unexpected(identity.error().text());
  if (!std::ranges::equal(*identity, feetech::FT6_IDENTITY)) {
    return std::unexpected(identity_mismatch(*identity));
  }
  json::Array torque;
  for (std::uint8_t id : READ_ONLY_JOINT_IDS) {
    auto found = feetech::read_registers(*port, id, feetech::TORQUE_REGISTER, 1);
    if (!found) return std::unexpected(found.error().text());
    torque.push_back(json::Object{{"id", id}, {"torque_register_at_start", found->front()}});
  }
  return OpenBus{std::move(*port), std::move(torque)};
}

json::Value waiting_object(const std::string& port, std::uint32_t attempt,
                           const std::string& error) {
  return json::Object{{"attempt", attempt},
                      {"build", READ_ONLY_BUILD},
                      {"error", error},
                      {"ids", read_only_ids()},
                      {"mode", READ_ONLY_MODE},
                      {"phase", "waiting_for_bus"},
                      {"port", port}};
}

// The bus once usable; nothing when the stop flag ended the wait.
std::optional<OpenBus> wait_for_bus(const std::string& port, SharedState& shared,
                                    const ServiceSeams& seams) {
  for (std::uint32_t attempt = 0;;) {
    if (shared.shutting_down.load()) return std::nullopt;
    auto opened = open_bus(port, seams.clock);
    if (opened) return std::move(*opened);
    ++attempt;
    shared.startup_failures.store(attempt);
    feetech_read_only::publish_status(shared, waiting_object(port, attempt, opened.error()));
    if (attempt == 1 || attempt % WAITING_LOG_EVERY == 0) {
      zorl::log::warn(LOG_TARGET, "native Feetech service waiting",
                      {{"error", opened.error()}, {"attempt", attempt}, {"port", port}});
    }
    if (!control::wait_unless_stopped(shared.shutting_down, seams.clock, seams.waiter,
                                      RETRY_PAUSE)) {
      return std::nullopt;
    }
  }
}

}  // namespace

void run(const std::string& port, zorl::Duration period, SharedState& shared,
         const ServiceSeams& seams) {
  auto bus = wait_for_bus(port, shared, seams);
  if (!bus) return;
  shared.startup_failures.store(0);
  const double hz = 1.0 / std::chrono::duration<double>(period).count();
  const std::string ids = fmt::format("{}", READ_ONLY_IDS);
  zorl::log::warn(LOG_TARGET,
                  "gaitd native FT5 read-only service running; ALL motor writes blocked",
                  {{"build", READ_ONLY_BUILD}, {"port", port}, {"ids", ids}, {"hz", hz}});

  Reading reading({.port = port, .period = period, .root = seams.root},
                  std::move(bus->torque_at_start), shared, seams.clock);
  feetech::FeetechPort& wire = bus->port;
  const SyncReadCall sync_read = [&wire] {
    auto replies = feetech::sync_read_status_with_imu(wire, READ_ONLY_JOINT_IDS);
    return SyncReadOutcome{std::move(replies), wire.trace};
  };
  control::TickSchedule schedule(seams.clock.now(), period);
  for (;;) {
    seams.waiter.sleep_until(schedule.due());
    if (shared.shutting_down.load()) {
      zorl::log::info(LOG_TARGET, "native FT5 read-only service stopped; no motor writes issued");
      return;
    }
    reading.cycle(schedule.due(), sync_read);
    schedule.advance(seams.clock.now());
  }
}

}  // namespace gaitd::read_only_service
