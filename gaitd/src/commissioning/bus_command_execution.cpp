/*
 * Runs one commissioning command and answers its requester. execute_command checks what the
 * present state allows and hands over to a helper, which sends the reply or moves it into the
 * Movement it starts. Relax and calibration status skip the state checks; moves, centring,
 * captures and IMU checks need a confirmed torque-off and no active movement. The context is
 * const, yet movement and torque_off change through it and decide what later commands may do. The
 * result tells the caller whether the calibration was replaced.
 */
#include "gaitd/commissioning/bus_command_execution.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <variant>

#include "gaitd/commissioning/calibration_capture.hpp"
#include "gaitd/seam/calibration_report.hpp"
#include "json/value.hpp"

namespace gaitd::commissioning {

namespace {

using Command = rpc::BusCommand;
using std::chrono::milliseconds;

constexpr zorl::Duration kMoveSlack = std::chrono::seconds(5);
// Added once for the whole centring run, on top of the time given to each joint.
constexpr zorl::Duration kCenterSlack = std::chrono::seconds(30);

bool duration_allowed(std::uint64_t ms) { return ms >= MIN_DURATION_MS && ms <= MAX_DURATION_MS; }

json::Value id_list(std::span<const std::uint8_t> ids) {
  json::Array list;
  for (std::uint8_t id : ids) list.emplace_back(static_cast<unsigned>(id));
  return list;
}

void relax(BusCommandEntry& entry, const CommandContext& c) {
  auto cut = relax_all(c.port, c.configured_ids, c.movement, "movement interrupted by relax");
  if (!cut) {
    // A failed cut is kept in torque_off.pending with the same text as the reply, until a relax
    // that succeeds clears it.
    c.torque_off.pending = cut.error().text;
    entry.reply.fail(cut.error().text);
    return;
  }
  c.torque_off.pending.reset();
  entry.reply.send(
      json::Value(json::Object{{"confirmed_ids", id_list(c.configured_ids)}, {"torque", "off"}}));
}

// A joint's angle for a raw position must lie within its saved limits, when
// it has both.
bool within_saved_limits(const zorl_control::feetech::FeetechCalibration& calibration,
                         std::uint8_t id, std::uint16_t position) {
  const auto joint =
      std::ranges::find(calibration.joints, id, &zorl_control::feetech::JointCalibration::id);
  // A joint that is not in the calibration, or has only one limit saved, is not restricted here.
  if (joint == calibration.joints.end() || !joint->min_rad || !joint->max_rad) return true;
  // With 4096 counts to a turn, zero_raw 2048 and direction 1, position 3072 gives 1024 * 2 pi /
  // 4096, or pi / 2; direction -1 makes it -pi / 2.
  const double angle = (static_cast<double>(position) - joint->zero_raw) * 2.0 * std::numbers::pi /
                       zorl_control::feetech::ENCODER_COUNTS * joint->direction;
  return angle >= *joint->min_rad && angle <= *joint->max_rad;
}

void start_move(BusCommandEntry& entry, const Command::Move& move, const CommandContext& c) {
  const bool configured = std::ranges::find(c.configured_ids, move.id) != c.configured_ids.end();
  if (!configured || move.position >= zorl_control::feetech::ENCODER_COUNTS ||
      !duration_allowed(move.duration_ms)) {
    entry.reply.fail(
        "move requires a configured servo ID, position 0..4095 and duration-ms 500..60000");
    return;
  }
  if (!within_saved_limits(c.calibration, move.id, move.position)) {
    entry.reply.fail("requested raw position exceeds this joint's saved physical limits");
    return;
  }
  const zorl::Duration duration = milliseconds(move.duration_ms);
  const auto status = c.latest.find(move.id);
  // The reply moves into the movement, so success sends nothing from here and entry.reply is spent
  // afterwards. A 2000 ms move gets a deadline 7 s from now.
  c.movement.emplace(Movement{
      .remaining = {},
      .completed = {},
      .last_goal = std::nullopt,
      .start = c.now,
      .duration = duration,
      .deadline = c.now + duration + kMoveSlack,
      .reply = std::move(entry.reply),
      .start_position = status != c.latest.end() ? status->second.signed_position : 0,
      .target = move.position,
      .center = false,
      .step = MovementStep::preload_goal,
      .torque = JointTorque::off,
      .active_id = move.id,
  });
}

void start_center(BusCommandEntry& entry, const Command::Center& center, const CommandContext& c) {
  if (!center.unassembled || !duration_allowed(center.duration_ms)) {
    entry.reply.fail(
        "center requires --unassembled and duration-ms 500..60000; it is unsuitable for "
        "assembled joints");
    return;
  }
  // One calibrated joint is enough to refuse the command for all of them.
  if (std::ranges::any_of(c.calibration.joints, &zorl_control::feetech::JointCalibration::calibrated)) {
    entry.reply.fail("center is unavailable after joint calibration");
    return;
  }
  CenterPlan plan = center_plan(c.configured_ids, c.latest);
  // With nothing left to move, the reply goes out at once and no movement is created. It can
  // report torque off because execute_command lets a centring through only when that is confirmed
  // and nothing is moving.
  if (plan.remaining.empty()) {
    entry.reply.send(json::Value(json::Object{{"completed_ids", id_list(plan.centred)},
                                              {"position_raw", static_cast<unsigned>(CENTER_RAW)},
                                              {"torque", "off"}}));
    return;
  }
  const std::uint8_t first = plan.remaining.front();
  // The first joint becomes active_id below, so the queue must hold only the joints after it.
  plan.remaining.pop_front();
  const zorl::Duration per_joint = milliseconds(center.duration_ms);
  // Counts every configured joint, even those the plan already lists as centred. Six joints at
  // 2000 ms get 12 s, plus six times ARRIVAL_GRACE, plus 30 s.
  const auto joints = static_cast<std::int64_t>(c.configured_ids.size());
  const auto status = c.latest.find(first);
  c.movement.emplace(Movement{
      .remaining = std::move(plan.remaining),
      .completed = std::move(plan.centred),
      .last_goal = std::nullopt,
      .start = c.now,
      .duration = per_joint,
      .deadline = c.now + joints * per_joint + joints * ARRIVAL_GRACE + kCenterSlack,
      .reply = std::move(entry.reply),
      .start_position = status != c.latest.end() ? status->second.signed_position : 0,
      .target = CENTER_RAW,
      .center = true,
      .step = MovementStep::preload_goal,
      .torque = JointTorque::off,
      .active_id = first,
  });
}

CalibrationChange capture(BusCommandEntry& entry, const Command::Capture& command,
                          const CommandContext& c) {
  auto captured = capture_calibration(c.calibration, c.latest, command);
  if (!captured) {
    entry.reply.fail(captured.error().text);
    return CalibrationChange::none;
  }
  auto answer = finish_capture(c.calibration, c.calibration_path, std::move(*captured), command);
  // Read before the answer is moved away. An answer holding an error is still sent, but counts as
  // no change.
  const bool saved = answer.has_value();
  entry.reply.send(std::move(answer));
  return saved ? CalibrationChange::replaced : CalibrationChange::none;
}

CalibrationChange verify_imu(BusCommandEntry& entry, const Command::VerifyImu& command,
                             const CommandContext& c) {
  std::span<const double> mount;
  // Stays empty when the command gives no mount. Otherwise it is a view into the command, which
  // lives as long as the entry.
  if (command.mount_wxyz) mount = *command.mount_wxyz;
  auto confirmed = confirm_imu_mount(c.calibration, command.confirmed, mount);
  if (!confirmed) {
    entry.reply.fail(confirmed.error().text);
    return CalibrationChange::none;
  }
  auto answer = finish_imu_verification(c.calibration, c.calibration_path, std::move(*confirmed));
  const bool saved = answer.has_value();
  entry.reply.send(std::move(answer));
  return saved ? CalibrationChange::replaced : CalibrationChange::none;
}

}  // namespace

CalibrationChange execute_command(BusCommandEntry entry, const CommandContext& c) {
  // A command whose requester has stopped waiting is dropped before it changes anything.
  if (!entry.reply.requester_waiting()) return CalibrationChange::none;
  // This reference stays valid when a helper moves the reply out of the entry, as the command
  // itself stays in place.
  const Command::Variant& command = entry.command.command;
  if (std::holds_alternative<Command::CalibrationStatus>(command)) {
    entry.reply.send(calibration_status(c.calibration, c.calibration_path));
    return CalibrationChange::none;
  }
  // A reboot or power-off reaches the thread as the relax that precedes it.
  if (std::holds_alternative<Command::Relax>(command) ||
      std::holds_alternative<Command::Reboot>(command) ||
      std::holds_alternative<Command::Shutdown>(command)) {
    // Comes ahead of the two checks below, since relax is the way to interrupt a movement and to
    // retry a torque-off that failed.
    relax(entry, c);
    return CalibrationChange::none;
  }
  if (!c.torque_off.confirmed()) {
    entry.reply.fail(
        "torque-off has not been confirmed; wait for busStatus torque_off_pending to clear");
    return CalibrationChange::none;
  }
  if (c.movement) {
    entry.reply.fail("a movement is already active; use bus relax to interrupt it");
    return CalibrationChange::none;
  }
  if (const auto* move = std::get_if<Command::Move>(&command)) {
    start_move(entry, *move, c);
  } else if (const auto* center = std::get_if<Command::Center>(&command)) {
    start_center(entry, *center, c);
  } else if (const auto* capture_command = std::get_if<Command::Capture>(&command)) {
    return capture(entry, *capture_command, c);
  } else if (const auto* verify = std::get_if<Command::VerifyImu>(&command)) {
    return verify_imu(entry, *verify, c);
  }
  // Starting or refusing a movement leaves the calibration as it was.
  return CalibrationChange::none;
}

}  // namespace gaitd::commissioning
