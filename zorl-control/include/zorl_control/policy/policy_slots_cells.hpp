#pragma once
// The cells through which the policy code publishes the slot configuration it
// runs for the rest of the daemon. The daemon's shared state holds one.
//
// Written by the control thread (start-up load, mode switch, slot changes);
// read by any thread without locking. An empty text cell means none. Each
// cell is replaced whole; readers see the old value or the new one.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zorl/swap_cell.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace zorl_control::policy {

// Switch request modes, as published in `mode`.
inline constexpr std::uint8_t MODE_WALK = 0;
inline constexpr std::uint8_t MODE_ROLLER_CROUCH = 1;
inline constexpr std::uint8_t MODE_ROLLER_SPIN = 2;

struct PolicyCells {
  // The load error of start-up, as its display text.
  zorl::SwapCell<std::string> last_policy_error;
  // The last failed slot change or mode switch.
  zorl::SwapCell<std::string> change_error;
  zorl::SwapCell<ConfiguredModels> configured_models;
  // Seven entries, in slot order.
  zorl::SwapCell<std::vector<PolicySlot>> slot_sources;
  std::atomic<std::uint8_t> mode{MODE_WALK};
};

}  // namespace zorl_control::policy
