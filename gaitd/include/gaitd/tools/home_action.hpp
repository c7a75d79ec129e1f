#pragma once
// The home action of `gaitd init` on a Dynamixel robot: torque on, the
// configured position gain, and a straight-line move to the Home pose; the
// servos keep their torque when the process ends.
//
// Runs in the command-line process on its main thread, never in the daemon;
// blocks for the whole move. Failures are logged under "gaitd" and become
// exit status 1.
#include <chrono>

#include "gaitd/loop/bring_up.hpp"
#include "gaitd_params/params.hpp"
#include "zorl/clock.hpp"

namespace gaitd {

inline constexpr zorl::Duration HOME_STEP = std::chrono::milliseconds(20);

// 0 at Home with torque on; 1 on any failure, and at once, opening nothing,
// when `bus.protocol` is feetech.
int home_command(const gaitd_params::Params& params, zorl::Duration duration,
                 const bring_up::PortSeams& seams = {});

}  // namespace gaitd
