#pragma once
// Bus movements of the commissioning service: one servo moved to a raw
// position, or the loose servos centred one after another. A movement runs
// one step per successful cycle, so the service keeps reading every joint and
// the IMU while a joint moves. Torque is on for at most the one joint, each
// joint ends with its torque confirmed off, and every failure or
// interruption cuts torque on every configured servo.
//
// Commissioning thread only; the one cross-thread object is the requester's
// reply channel, whose other end may be dropped at any time.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gaitd/commissioning/bus_state.hpp"
#include "gaitd/seam/shared_state_bus_queue.hpp"
#include "zorl/clock.hpp"
#include "zorl/error.hpp"
#include "zorl_control/body/feetech/feetech.hpp"

namespace gaitd::commissioning {

// Within this many counts of its target a joint has arrived.
inline constexpr std::int32_t ARRIVAL_COUNTS = 8;
inline constexpr std::uint16_t CENTER_RAW = 2048;
// How long past its duration a joint may take to arrive.
inline constexpr zorl::Duration ARRIVAL_GRACE = std::chrono::seconds(4);

enum class MovementStep {
  preload_goal,
  confirm_preload,
  torque_on,
  confirm_torque_on,
  interpolate,
  torque_off,
  confirm_torque_off,
};

// The moving joint's torque as far as the movement knows.
enum class JointTorque { off, switching, on };

struct Movement {
  std::deque<std::uint8_t> remaining;   // to centre after the active one
  std::vector<std::uint8_t> completed;  // finished, in order
  std::optional<std::int32_t> last_goal;
  zorl::Instant start;  // reset when torque-on is confirmed
  zorl::Duration duration{};
  zorl::Instant deadline;  // past it the movement is interrupted
  BusReplySender reply;
  std::int32_t start_position = 0;
  std::uint16_t target = 0;
  bool center = false;
  MovementStep step = MovementStep::preload_goal;
  JointTorque torque = JointTorque::off;
  std::uint8_t active_id = 0;
};

// Torque off on `ids` (Sync Write 0 to register 40), confirmed by reading it
// back; either failure's bus error text.
zorl::Result<void> cut_torque(zorl_control::feetech::FeetechPort& port,
                              std::span<const std::uint8_t> ids);

// Cuts torque on every configured ID; a movement, if any, ends and its
// requester is told "{reason}; active ID {id}; completed IDs [a, b]", with
// "; torque-off not confirmed: {error}" when the cut failed. Returns the
// cut's outcome, which the caller keeps as the torque-off state.
zorl::Result<void> relax_all(zorl_control::feetech::FeetechPort& port,
                             std::span<const std::uint8_t> configured_ids,
                             std::optional<Movement>& movement, std::string_view reason);

struct CenterPlan {
  std::vector<std::uint8_t> centred;      // already within ARRIVAL_COUNTS of 2048 and still
  std::deque<std::uint8_t> remaining;     // the rest, in configured order
};

CenterPlan center_plan(std::span<const std::uint8_t> configured_ids, const LatestStatus& latest);

// One step of the active movement at `now`; a failure or an interruption
// ends it through `relax_all` and stores the cut's outcome in `torque_off`.
void advance_movement(zorl_control::feetech::FeetechPort& port,
                      std::span<const std::uint8_t> configured_ids, const LatestStatus& latest,
                      std::optional<Movement>& movement, TorqueOffState& torque_off,
                      zorl::Instant now);

}  // namespace gaitd::commissioning
