/*
 * Moves joints one at a time through a small state machine and cuts torque when a step fails. An
 * advance_movement call performs at most one step: write the measured position as goal, confirm
 * it, switch torque on, confirm it, interpolate over as many calls as needed, switch torque off,
 * confirm it, then take the next joint. LatestStatus supplies the positions, so the caller must
 * refresh it between calls. A failed step, a departed requester or a passed deadline ends in
 * relax_all, which cuts torque on the configured joints and drops the movement.
 */
#include "gaitd/commissioning/bus_movement.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "json/value.hpp"
#include "zorl_control/body/feetech/feetech_targets.hpp"
#include "zorl_control/body/feetech/feetech_torque.hpp"

namespace gaitd::commissioning {

namespace {

namespace feetech = zorl_control::feetech;
using feetech::FeetechPort;

json::Value id_list(const std::vector<std::uint8_t>& ids) {
  json::Array list;
  for (std::uint8_t id : ids) list.emplace_back(static_cast<unsigned>(id));
  return list;
}

zorl::Result<void> bus_result(const zorl_control::io::BusResult<void>& outcome) {
  if (!outcome) return zorl::fail(outcome.error().text());
  return {};
}

// One byte of register 40 of the moving joint must read back `wanted`.
zorl::Result<void> confirm_joint_torque(FeetechPort& port, std::uint8_t id, bool wanted,
                                        const char* refusal) {
  auto read = feetech::read_registers_4ms(port, id, feetech::TORQUE_REGISTER, 1);
  if (!read) return zorl::fail(read.error().text());
  if (read->size() != 1 || (*read)[0] != (wanted ? 1 : 0)) return zorl::fail(refusal);
  return {};
}

zorl::Result<std::int32_t> latest_position(const LatestStatus& latest, std::uint8_t id) {
  const auto status = latest.find(id);
  if (status == latest.end()) return zorl::fail(fmt::format("ID {} has no measured position", id));
  return status->second.signed_position;
}

zorl::Result<void> write_goal(FeetechPort& port, std::uint8_t id, std::int32_t goal) {
  const std::array<std::pair<std::uint8_t, std::int32_t>, 1> goals{{{id, goal}}};
  return bus_result(feetech::sync_write_goal_positions(port, goals));
}

// Compares the goal register, low byte first, with the encoded start position: a word of 0x0834
// must read back as 0x34, 0x08. Torque-on waits for this, because the joint could otherwise jump
// to an older goal.
zorl::Result<void> confirm_preload(FeetechPort& port, const Movement& movement) {
  auto word = zorl_control::zo1910::encode_signed_position(movement.start_position);
  if (!word) return zorl::fail(word.error().text());
  auto read = feetech::read_registers_4ms(port, movement.active_id, feetech::GOAL_REGISTER, 2);
  if (!read) return zorl::fail(read.error().text());
  if (read->size() != 2 || (*read)[0] != (*word & 0xFF) || (*read)[1] != (*word >> 8)) {
    return zorl::fail("hold goal preload was not confirmed");
  }
  return {};
}

zorl::Result<void> switch_joint(FeetechPort& port, Movement& movement, bool on) {
  const std::array<std::uint8_t, 1> ids{movement.active_id};
  // Marked before the write, because after a failed write the joint may or may not have switched.
  // The confirm steps settle it to on or off.
  movement.torque = JointTorque::switching;
  return bus_result(feetech::sync_write_torque(port, ids, on));
}

zorl::Result<void> interpolate(FeetechPort& port, const LatestStatus& latest, Movement& movement,
                               zorl::Instant now) {
  const double elapsed = std::chrono::duration<double>(now - movement.start).count();
  const double duration = std::chrono::duration<double>(movement.duration).count();
  // Capped at 1 so the goal rests on the target once the duration is over. From 2000 to 2400 over
  // 2 s, an elapsed 0.5 s gives progress 0.25 and goal 2100.
  const double progress = std::min(elapsed / duration, 1.0);
  const auto goal = static_cast<std::int32_t>(std::round(
      movement.start_position + (movement.target - movement.start_position) * progress));
  // A goal that rounds to the same count is not written again. An empty last_goal differs from any
  // number, so a joint's first goal goes out.
  if (movement.last_goal != goal) {
    if (auto written = write_goal(port, movement.active_id, goal); !written) return written;
    movement.last_goal = goal;
  }
  auto position = latest_position(latest, movement.active_id);
  if (!position) return zorl::fail(position.error());
  // Arrival is judged by the measured position and not before the full duration has passed.
  if (elapsed >= duration && std::abs(*position - movement.target) <= ARRIVAL_COUNTS) {
    movement.step = MovementStep::torque_off;
    return {};
  }
  // Between the end of the duration and the end of the grace period, calls simply keep waiting for
  // the joint to settle.
  if (now - movement.start > movement.duration + ARRIVAL_GRACE) {
    return zorl::fail(
        fmt::format("ID {} did not reach {}; stopped", movement.active_id, movement.target));
  }
  return {};
}

// The joint's torque is confirmed off: on to the next joint, or done.
void finish_joint(std::optional<Movement>& movement) {
  // m refers into the optional, so the reply must go out before the reset, and m is dead
  // afterwards. The reply's position_raw is the commanded target, not a measurement.
  Movement& m = *movement;
  m.torque = JointTorque::off;
  m.completed.push_back(m.active_id);
  if (m.remaining.empty()) {
    m.reply.send(json::Value(json::Object{{"completed_ids", id_list(m.completed)},
                                          {"position_raw", static_cast<unsigned>(m.target)},
                                          {"torque", "off"}}));
    movement.reset();
    return;
  }
  m.active_id = m.remaining.front();
  m.remaining.pop_front();
  m.step = MovementStep::preload_goal;
  // Target and duration carry over to the next joint, but the last goal must not: a leftover equal
  // to the new joint's first goal would suppress that write.
  m.last_goal.reset();
}

// Performs the current step; a failure is the interruption's reason.
zorl::Result<void> perform_step(FeetechPort& port, const LatestStatus& latest,
                                std::optional<Movement>& movement, zorl::Instant now) {
  Movement& m = *movement;
  switch (m.step) {
    case MovementStep::preload_goal: {
      auto position = latest_position(latest, m.active_id);
      if (!position) return zorl::fail(position.error());
      m.start_position = *position;
      // The goal is set to where the joint already stands, so switching torque on holds it instead
      // of moving it.
      if (auto written = write_goal(port, m.active_id, *position); !written) return written;
      m.step = MovementStep::confirm_preload;
      return {};
    }
    case MovementStep::confirm_preload:
      if (auto confirmed = confirm_preload(port, m); !confirmed) return confirmed;
      m.step = MovementStep::torque_on;
      return {};
    case MovementStep::torque_on:
      if (auto switched = switch_joint(port, m, true); !switched) return switched;
      m.step = MovementStep::confirm_torque_on;
      return {};
    case MovementStep::confirm_torque_on:
      if (auto confirmed = confirm_joint_torque(port, m.active_id, true,
                                                "torque-on was not confirmed");
          !confirmed) {
        return confirmed;
      }
      m.torque = JointTorque::on;
      // Timing starts once torque is confirmed, so the preload and switching cycles do not shorten
      // the interpolation.
      m.start = now;
      m.step = MovementStep::interpolate;
      return {};
    case MovementStep::interpolate:
      return interpolate(port, latest, m, now);
    case MovementStep::torque_off:
      if (auto switched = switch_joint(port, m, false); !switched) return switched;
      m.step = MovementStep::confirm_torque_off;
      return {};
    case MovementStep::confirm_torque_off:
      if (auto confirmed = confirm_joint_torque(port, m.active_id, false,
                                                "torque-off was not confirmed");
          !confirmed) {
        return confirmed;
      }
      finish_joint(movement);
      return {};
  }
  return {};
}

// A failed cut leaves its text in pending; a confirmed one clears whatever stood there.
void store(TorqueOffState& torque_off, const zorl::Result<void>& cut) {
  torque_off.pending = cut ? std::nullopt : std::optional<std::string>(cut.error().text);
}

}  // namespace

// Success needs both the write and a readback of off from the given ids; a write alone does not
// count.
zorl::Result<void> cut_torque(FeetechPort& port, std::span<const std::uint8_t> ids) {
  if (auto off = feetech::sync_write_torque(port, ids, false); !off) return bus_result(off);
  return bus_result(feetech::confirm_torque_readback(port, ids, false));
}

zorl::Result<void> relax_all(FeetechPort& port, std::span<const std::uint8_t> configured_ids,
                             std::optional<Movement>& movement, std::string_view reason) {
  // Torque is cut before the requester hears of the failure, and on the configured ids rather than
  // just the active joint. The movement is dropped even when the cut fails, so the caller must
  // keep the returned result.
  auto cut = cut_torque(port, configured_ids);
  if (movement) {
    std::string text = fmt::format("{}; active ID {}; completed IDs [{}]", reason,
                                   movement->active_id, fmt::join(movement->completed, ", "));
    if (!cut) text += "; torque-off not confirmed: " + cut.error().text;
    movement->reply.fail(std::move(text));
    movement.reset();
  }
  return cut;
}

CenterPlan center_plan(std::span<const std::uint8_t> configured_ids, const LatestStatus& latest) {
  CenterPlan plan;
  for (std::uint8_t id : configured_ids) {
    const auto status = latest.find(id);
    // A joint without a status, or one still moving, counts as not centred whatever its position.
    const bool centred = status != latest.end() && !status->second.moving &&
                         std::abs(status->second.signed_position - CENTER_RAW) <= ARRIVAL_COUNTS;
    if (centred) {
      plan.centred.push_back(id);
    } else {
      plan.remaining.push_back(id);
    }
  }
  return plan;
}

void advance_movement(FeetechPort& port, std::span<const std::uint8_t> configured_ids,
                      const LatestStatus& latest, std::optional<Movement>& movement,
                      TorqueOffState& torque_off, zorl::Instant now) {
  if (!movement) return;
  // Tested before the step, so an abandoned movement gets no further write except the torque cut.
  if (!movement->reply.requester_waiting() || now >= movement->deadline) {
    store(torque_off, relax_all(port, configured_ids, movement, "movement cancelled or timed out"));
    return;
  }
  if (auto stepped = perform_step(port, latest, movement, now); !stepped) {
    store(torque_off, relax_all(port, configured_ids, movement, stepped.error().text));
  }
}

}  // namespace gaitd::commissioning
