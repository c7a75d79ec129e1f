// Torque switching of the native Feetech bus.
#include "zorl_control/body/feetech/feetech_torque.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech_bus.hpp"
#include "zorl_control/body/feetech/feetech_repeat.hpp"
#include "zorl_control/body/feetech/feetech_targets.hpp"

namespace zorl_control::feetech {

namespace {

using io::bus_failure;
using io::BusResult;

// The refusal text in check_sample spells out 100 ms as a literal, so the two have to change
// together.
constexpr zorl::Duration kSampleMaxAge = std::chrono::milliseconds(100);

}  // namespace

// Takes the stored text of a Bus error and the general text() of the other kinds; the callers here
// build the result into a longer bus_failure message.
std::string failure_detail(const io::BusError& error) {
  if (const auto* bus = std::get_if<io::BusError::Bus>(&error.kind())) return bus->text;
  return error.text();
}

// One row per ID with a single data byte, 1 or 0, so one sync write carries the switch for the
// whole set. Success says nothing about the servos having obeyed, which is why the callers below
// read the register back.
BusResult<void> sync_write_torque(FeetechPort& port, std::span<const std::uint8_t> ids, bool on) {
  std::vector<SyncWriteRow> rows;
  rows.reserve(ids.size());
  for (std::uint8_t id : ids) rows.push_back({id, {static_cast<std::uint8_t>(on ? 1 : 0)}});
  return sync_write(port, TORQUE_REGISTER, rows);
}

namespace {

// Every servo's byte of register 40, read by `states`, must be `on`.
BusResult<void> check_torque_states(FeetechPort& port, const BusResult<SyncReadResult>& states,
                                    std::span<const std::uint8_t> ids, bool on) {
  // The read has already run as the caller's argument, so port.trace is expected to describe that
  // read when its figures go into the message.
  if (!states) {
    const SyncReadTrace& trace = port.trace;
    return bus_failure(fmt::format(
        "torque readback at register 40: {}; request_sent={}, rx_bytes={}, elapsed_us={}, "
        "bad_checksums={}",
        failure_detail(states.error()), trace.request_sent, trace.rx_bytes, trace.elapsed_us,
        trace.bad_checksums));
  }
  const std::uint8_t wanted = on ? 1 : 0;
  for (std::uint8_t id : ids) {
    // Relies on a successful read holding a non-empty entry for every requested ID. The first
    // servo that differs ends the check, so the message names one ID even if several disagree.
    if (states->at(id).front() != wanted) {
      return bus_failure(fmt::format("ID {} torque state {} not confirmed", id, wanted));
    }
  }
  return {};
}

}  // namespace

// Form used by switch_torque and roll_back_to_off; cut_torque_and_check_imu takes the repeating
// form below. Both differ only in how the byte is fetched.
BusResult<void> confirm_torque_readback(FeetechPort& port, std::span<const std::uint8_t> ids,
                                        bool on) {
  return check_torque_states(port, sync_read(port, TORQUE_REGISTER, 1, ids, false), ids, on);
}

BusResult<void> confirm_torque_readback_repeating(FeetechPort& port,
                                                  std::span<const std::uint8_t> ids, bool on) {
  return check_torque_states(port, sync_read_repeating(port, TORQUE_REGISTER, 1, ids), ids, on);
}

// Motion needs a sample time, an age of at most 100 ms, a cycle that was not partial, and a miss
// counter of zero for every joint. The time is tested for presence first because the age test
// dereferences it.
BusResult<void> FeetechBus::check_sample() const {
  const bool every_joint = std::ranges::all_of(counters_.consecutive_misses,
                                               [](std::uint32_t misses) { return misses == 0; });
  if (!last_sample_time_ || port_.clock->now() - *last_sample_time_ > kSampleMaxAge ||
      last_cycle_partial_ || !every_joint) {
    return bus_failure("Feetech motion requires a complete sample no older than 100 ms");
  }
  return {};
}

// Makes the goal registers equal to the last measured positions, so that servos hold where they
// stand when torque comes on instead of driving to an older goal. Needs joint_ids() and
// last_signed_positions_ to share one index order.
BusResult<void> FeetechBus::preload_hold_target() {
  if (!last_sample_time_) return bus_failure("Feetech torque-on needs measured positions");
  const auto ids = joint_ids();
  std::vector<std::pair<std::uint8_t, std::int32_t>> goals;
  for (std::size_t i = 0; i < ids.size(); ++i)
    goals.emplace_back(ids[i], last_signed_positions_[i]);
  if (auto written = sync_write_goal_positions(port_, goals); !written) return written;
  auto targets = sync_read(port_, GOAL_REGISTER, 2, ids, false);
  if (!targets) return std::unexpected(targets.error());
  for (const auto& [id, count] : goals) {
    // The expected word is encoded again from the count and compared low byte first: 0x0812 must
    // come back as 0x12, then 0x08. A mismatch stops here, before torque is written.
    auto word = zo1910::encode_signed_position(count);
    if (!word) return std::unexpected(word.error());
    const std::vector<std::uint8_t>& back = targets->at(id);
    if (back[0] != (*word & 0xFF) || back[1] != (*word >> 8)) {
      return bus_failure(
          fmt::format("ID {}: preloaded hold target not confirmed; torque not enabled", id));
    }
  }
  return {};
}

// Switching off skips every precondition, so stale samples or a missing calibration cannot block
// it. Switching on runs from checks that touch nothing, through gain preparation and a new
// measurement, to the hold target, and writes torque last.
BusResult<void> FeetechBus::set_torque(bool on) {
  if (!on) return switch_torque(false);
  if (auto allowed = calibration_.check_motion_allowed(); !allowed) {
    return bus_failure(allowed.error().text);
  }
  if (auto sample = check_sample(); !sample) return sample;
  if (!imu_converged()) return bus_failure("Feetech torque-on requires a fresh converged IMU");
  if (auto armed = zo1910::prepare_for_arming(gains_, port_, calibration_, temporary_p_());
      !armed) {
    return armed;
  }
  // Measured again after arming, because preload_hold_target turns these positions into goals. The
  // second check_sample is needed since a cycle that returns without error may still be marked
  // partial or have missed joints.
  if (auto cycle = read_telemetry(false); !cycle) return std::unexpected(cycle.error());
  if (auto sample = check_sample(); !sample) return sample;
  if (auto held = preload_hold_target(); !held) return held;
  return switch_torque(true);
}

// Both confirmation fields are cleared before the first write, so an early return leaves torque_
// empty, meaning unknown, rather than showing the old state. They are set again only after the
// readback agrees.
BusResult<void> FeetechBus::switch_torque(bool on) {
  const io::TorqueState before = torque_;
  torque_confirmed_ = false;
  torque_ = std::nullopt;
  const auto ids = joint_ids();

  BusResult<void> switched = sync_write_torque(port_, ids, on);
  if (switched) switched = confirm_torque_readback(port_, ids, on);
  // Torque-on counts as done only if a telemetry cycle also succeeds with the servos powered; a
  // failure here takes the same path as a failed write.
  if (switched && on) {
    if (auto cycle = read_telemetry(false); !cycle) switched = std::unexpected(cycle.error());
  }
  if (!switched) {
    // An empty earlier state does not compare equal to false, so the rollback runs only if torque
    // was known to be off before. If it was on or unknown, the error is returned without a further
    // write.
    if (on && before == false) return roll_back_to_off(switched.error());
    return switched;
  }
  torque_enabled_ = on;
  torque_confirmed_ = on;
  torque_ = on;
  if (!on) restore_gains_after_relax();
  return {};
}

// Never reports success: the caller asked for torque on and did not get it. A confirmed rollback
// returns the original failure unchanged and records torque as off; otherwise both failures are
// joined in one message and torque_ stays empty.
BusResult<void> FeetechBus::roll_back_to_off(const io::BusError& failure) {
  const auto ids = joint_ids();
  if (auto off = sync_write_torque(port_, ids, false); !off) {
    return bus_failure(fmt::format("{}; rollback torque-off also failed: {}",
                                   failure_detail(failure), failure_detail(off.error())));
  }
  if (auto confirmed = confirm_torque_readback(port_, ids, false); !confirmed) {
    return bus_failure(
        fmt::format("{}; {}", failure_detail(failure), failure_detail(confirmed.error())));
  }
  torque_enabled_ = false;
  torque_ = false;
  return std::unexpected(failure);
}

// Runs from switch_torque's off path once the readback has confirmed torque off.
void FeetechBus::restore_gains_after_relax() {
  // Relaxed servos may have been moved by hand: velocities start afresh.
  alignment_time_.reset();
  // Torque is off either way; a failed restore keeps its snapshot so the next
  // torque-on refuses until a relax restores the servos' own P.
  if (auto restored = zo1910::restore_after_relax(gains_, port_); !restored) {
    zorl::log::warn("zorl_control::zo1910",
                    "ZO1910 gain restore after relax failed; torque-on refused until it succeeds",
                    {{"error", restored.error().text()}});
  }
}

// Works apart from switch_torque: it uses the repeating readback and leaves the gains and
// alignment_time_ alone.
BusResult<void> FeetechBus::cut_torque_and_check_imu() {
  torque_confirmed_ = false;
  torque_ = std::nullopt;
  const auto ids = joint_ids();
  // Written once: what follows only reads, asking again for what came in damaged.
  if (auto off = sync_write_torque(port_, ids, false); !off) return off;
  if (auto confirmed = confirm_torque_readback_repeating(port_, ids, false); !confirmed) {
    return confirmed;
  }
  // Recorded before the IMU is examined, so a wrong or silent IMU still leaves torque known to be
  // off.
  torque_enabled_ = false;
  torque_ = false;
  auto identity =
      read_registers_repeating(port_, IMU_ID, FT6_IDENTITY_REGISTER, FT6_IDENTITY.size());
  if (!identity) return std::unexpected(identity.error());
  if (!std::ranges::equal(*identity, FT6_IDENTITY)) {
    return bus_failure(
        "ID 200 requires FT6 firmware (06 00 00 00 f2); flash FT6 before enabling IMU");
  }
  return {};
}

BusResult<void> FeetechBus::reboot_servo(std::uint8_t) {
  return bus_failure("ZO1910 reboot is not supported by this native backend");
}

// Reports success although nothing is written, so a caller that sets gains can carry on; the flag
// keeps the warning to the first request.
BusResult<void> FeetechBus::set_position_gain(std::uint16_t) {
  if (!gain_warning_given_) {
    gain_warning_given_ = true;
    zorl::log::warn("zorl_control::feetech",
                    "Feetech retains native servo gains; XL330 gain requests are not written");
  }
  return {};
}

}  // namespace zorl_control::feetech
