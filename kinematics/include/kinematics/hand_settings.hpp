#pragma once
// Settings of the theremin's hand tracker. A plain value: the tracker keeps its
// own copy, and the parameter library builds one from its `[theremin]` table.
// The defaults live here so that the tracker and the parameter file agree.
#include <cstdint>
#include <vector>

#include "zorl/clock.hpp"

namespace kinematics {

struct HandSettings {
  // Zone status codes whose distance readings are believed, in the order given
  // (repeats allowed).
  std::vector<std::uint8_t> statuses{4, 5, 6, 9, 10, 12, 13};
  // How long the last hand reading is repeated after the hand is lost.
  zorl::Duration hold = std::chrono::milliseconds(250);
  // A zone counts only when near_m <= distance <= far_m (metres).
  double near_m = 0.1;
  double far_m = 0.7;
  // Fewest counting zones that make a hand; 0 is treated as 1.
  std::uint64_t min_zones = 2;

  // The tracker's defaults (the same as a value-initialised record); cannot fail.
  static HandSettings defaults() { return HandSettings{}; }

  bool operator==(const HandSettings&) const = default;
};

}  // namespace kinematics
