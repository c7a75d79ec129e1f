#pragma once
// The newest frame of the depth sensor, as the reader thread "tof-reader"
// hands it to the theremin: immutable once published, shared by reference
// through a swap cell that the reader alone writes and the control thread
// reads without locking.
#include <cstdint>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl/swap_cell.hpp"

namespace gaitd::theremin {

struct DepthFrame {
  std::vector<std::int16_t> distance_mm;  // per zone, row-major
  std::vector<std::uint8_t> status;       // per zone
  zorl::Instant received;                 // when the reader read its line (monotonic)
};

using FrameCell = zorl::SwapCell<DepthFrame>;

}  // namespace gaitd::theremin
