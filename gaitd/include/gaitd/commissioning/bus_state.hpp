#pragma once
// What the commissioning thread knows of the bus between cycles: the last
// status block of every joint servo and whether the last torque cut was
// confirmed. Plain data, owned by the commissioning thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "zorl_control/body/feetech/feetech_blocks.hpp"

namespace gaitd::commissioning {

// Each joint servo's last decoded status block, by bus ID; overwritten by
// every cycle whose read succeeded.
using LatestStatus = std::map<std::uint8_t, zorl_control::feetech::Zo1910Status>;

// Confirmed, or pending with the error of the cut that could not be
// confirmed; while pending, only a relax is carried out.
struct TorqueOffState {
  std::optional<std::string> pending;

  bool confirmed() const { return !pending; }
};

}  // namespace gaitd::commissioning
