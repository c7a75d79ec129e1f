/*
 * Brings up the servo bus by whole attempts, repeated with a pause until one yields a body or the
 * stop flag is set. An attempt keeps nothing from the one before: it opens the port again, checks
 * the servos, and hands the bus over in a ServoBody only when its steps have passed. wait_for_body
 * runs the attempts on the calling thread and keeps the failure count in SharedState. The Feetech
 * path also publishes its waiting reason there, while the Dynamixel path only logs.
 */
#include "gaitd/loop/bring_up.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <expected>
#include <limits>
#include <string>
#include <utility>

#include "gaitd/seam/calibration_report.hpp"
#include "gaitd/seam/startup_status.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech_calibration_file.hpp"

namespace gaitd::bring_up {
namespace {

namespace bus = zorl_control::bus;
namespace feetech = zorl_control::feetech;

bool gated(std::uint64_t attempt) {
  // Attempt 0 passes, so the first failure is logged at once; after that one attempt in LOG_EVERY
  // is.
  return attempt % LOG_EVERY == 0;
}

struct NativeBody {
  feetech::FeetechBus bus;
  json::Value calibration_report;
};

// Steps 1 to 7 of the native attempt; the error is the waiting reason.
std::expected<NativeBody, std::string> build_feetech(const gaitd_params::Bus& params,
                                                     const PortSeams& seams) {
  if (!params.feetech_calibration) return std::unexpected(NO_CALIBRATION_TEXT);
  const auto& path = *params.feetech_calibration;
  auto calibration = feetech::read_calibration_file(path);
  if (!calibration) return std::unexpected(calibration.error().text);
  // Checked before the port is opened, so a calibration that forbids motion ends the attempt with
  // the bus untouched.
  if (auto allowed = calibration->check_motion_allowed(); !allowed) {
    return std::unexpected(allowed.error().text);
  }
  // Has to be built before the calibration is moved into the bus below; afterwards it would
  // describe a moved-from object.
  json::Value report = commissioning::calibration_status(*calibration, path);
  auto port = feetech::open_port(params.port, *seams.feetech_clock);
  if (!port) return std::unexpected(port.error().text());
  auto built = feetech::FeetechBus::create(std::move(*port), std::move(*calibration));
  if (!built) return std::unexpected(built.error().text());
  // The last gate: the caller's log line that torque is confirmed off rests on this having
  // succeeded.
  if (auto cut = built->cut_torque_and_check_imu(); !cut)
    return std::unexpected(cut.error().text());
  return NativeBody{std::move(*built), std::move(report)};
}

std::optional<ServoBody> attempt_feetech(const gaitd_params::Bus& params, std::uint64_t attempt,
                                         SharedState* shared, const PortSeams& seams) {
  auto built = build_feetech(params, seams);
  if (built) {
    if (shared) shared->calibration_report.emplace(std::move(built->calibration_report));
    zorl::log::warn(zorl::log::daemon_target,
                    "native Feetech selected; startup torque OFF confirmed; init/enable remains "
                    "explicit");
    return ServoBody(std::move(built->bus));
  }
  const std::string& reason = built.error();
  if (shared) {
    // Published on each failed attempt, not just the logged ones, so a reader of the shared state
    // sees the latest reason. With a null shared the attempt runs the same but reports only to the
    // log.
    startup_status::publish(*shared, 2, "waiting", reason);
    shared->bus_report.emplace(json::Object{{"build", BUILD_ID},
                                            {"error", reason},
                                            {"mode", "motion"},
                                            {"phase", "waiting_for_bus"},
                                            {"port", params.port}});
  }
  if (gated(attempt)) {
    zorl::log::warn(zorl::log::daemon_target, "hardware initialization waiting",
                    {{"error", reason}, {"port", params.port}, {"attempt", attempt}});
  }
  return std::nullopt;
}

// Adopts the one missing servo; false (logged) when the attempt must wait.
bool adopt_missing(bus::DynamixelBus& dxl, std::uint8_t id, std::uint64_t attempt) {
  // The result has two layers: an error means the exchange itself failed, while a false value
  // means it worked but no replacement servo answered. Both make the attempt wait.
  auto adopted = dxl.adopt_replacement(id);
  if (!adopted) {
    if (gated(attempt)) {
      zorl::log::error(zorl::log::daemon_target, "adopting the replacement servo failed; waiting",
                       {{"error", adopted.error().text()}, {"id", id}});
    }
    return false;
  }
  if (!*adopted) {
    if (gated(attempt)) {
      zorl::log::error(zorl::log::daemon_target,
                       "servo missing and nothing answers at factory defaults (id 1, 57600 baud); "
                       "is it plugged in? waiting",
                       {{"id", id}});
    }
    return false;
  }
  return true;
}

std::optional<ServoBody> attempt_dynamixel(const gaitd_params::Bus& params, std::uint64_t attempt,
                                           const PortSeams& seams) {
  auto opened = bus::DynamixelBus::open(params.port, params.fast_sync_read, seams.dynamixel_sleep,
                                        seams.dynamixel_timeout);
  if (!opened) {
    if (gated(attempt)) {
      zorl::log::error(
          zorl::log::daemon_target, "cannot open the bus; waiting",
          {{"error", opened.error().text()}, {"port", params.port}, {"attempt", attempt}});
    }
    return std::nullopt;
  }
  bus::DynamixelBus& dxl = *opened;
  if (!params.fast_sync_read && gated(attempt)) {
    zorl::log::warn(zorl::log::daemon_target,
                    "bus.fast_sync_read is off; every sync read is a plain one");
  }
  auto missing = dxl.ping_joints();
  if (!missing) {
    if (gated(attempt)) {
      zorl::log::error(zorl::log::daemon_target,
                       "cannot ping the servos; waiting, is servo power on?",
                       {{"error", missing.error().text()}});
    }
    return std::nullopt;
  }
  // With nothing answering at all the register check below fails with the power hint.
  if (missing->size() == 1) {
    // With exactly one id missing, front() names the joint to adopt without a choice. Two or more
    // missing, but not all, make the attempt wait; none missing and all missing both go on to the
    // register check.
    if (!adopt_missing(dxl, missing->front(), attempt)) return std::nullopt;
  } else if (!missing->empty() && missing->size() < bus::DYNAMIXEL_JOINT_IDS.size()) {
    if (gated(attempt)) {
      zorl::log::error(
          zorl::log::daemon_target,
          "several servos are missing; a replacement can only be adopted one at a time, waiting",
          {{"missing", fmt::format("{}", *missing)}});
    }
    return std::nullopt;
  }
  // Comes after adoption, so a servo adopted in this attempt is already on the bus when the
  // registers are checked.
  auto corrected = dxl.check_registers();
  if (!corrected) {
    if (gated(attempt)) {
      zorl::log::error(zorl::log::daemon_target,
                       "motor register check failed; waiting, is servo power on?",
                       {{"error", corrected.error().text()}, {"attempt", attempt}});
    }
    return std::nullopt;
  }
  if (*corrected == 0) {
    zorl::log::info(zorl::log::daemon_target, "motor registers already correct");
  } else {
    zorl::log::warn(zorl::log::daemon_target, "motor registers corrected",
                    {{"corrected", *corrected}});
  }
  return ServoBody(std::move(dxl));
}

// The pause between attempts; false when the stop flag ended it.
bool pause(const SharedState& shared, const zorl::Clock& clock, control::Waiter& waiter) {
  return control::wait_unless_stopped(shared.shutting_down, clock, waiter, RETRY_PAUSE);
}

}  // namespace

std::optional<ServoBody> attempt(const gaitd_params::Bus& bus, std::uint64_t attempt,
                                 SharedState* shared, const PortSeams& seams) {
  // Only the Feetech branch gets the shared state. A protocol other than feetech goes to the
  // Dynamixel branch.
  if (bus.protocol == gaitd_params::BusProtocol::feetech) {
    return attempt_feetech(bus, attempt, shared, seams);
  }
  return attempt_dynamixel(bus, attempt, seams);
}

std::optional<ServoBody> wait_for_body(const gaitd_params::Bus& bus, SharedState& shared,
                                       const zorl::Clock& clock, control::Waiter& waiter,
                                       const PortSeams& seams) {
  startup_status::publish(shared, 2, "starting", STARTING_DETAIL);
  for (std::uint64_t made = 0;; ++made) {
    // Looked at before each attempt and again during the pause, so a stop that is already set
    // opens no port.
    if (shared.shutting_down.load()) return std::nullopt;
    if (auto body = attempt(bus, made, &shared, seams)) {
      shared.startup_failures.store(0);
      return body;
    }
    // The count is made + 1, as attempt 0 failing is one failure. It stays at the 32-bit maximum
    // once there; a bare cast would wrap to 0 and read as no failures at all.
    shared.startup_failures.store(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(made + 1, std::numeric_limits<std::uint32_t>::max())));
    if (!pause(shared, clock, waiter)) return std::nullopt;
  }
}

}  // namespace gaitd::bring_up
