#pragma once
// The operator's texts for starting hold and the LB stand-up from the API,
// over the loop's latest hold-readiness check (`home_check`).
//
// Pure functions; any thread. `now` is the present on the loop's clock.
#include <optional>
#include <string>

#include "gaitd/hold_readiness.hpp"
#include "zorl/clock.hpp"

namespace gaitd::control::homing {

// None when hold may start. No check published yet refuses.
std::optional<std::string> check_hold(const HoldReadiness* readiness, zorl::Instant now);

// None when the LB stand-up may start: a check at most 80 ms old (a stamp in
// the future counts as fresh) whose sample was usable, and the robot either
// fallen or at Home.
std::optional<std::string> check_lb_standup(const HoldReadiness* readiness, zorl::Instant now,
                                            bool fallen, bool homed);

}  // namespace gaitd::control::homing
