#pragma once
// The torque cut before power goes away: a bounded effort that never holds
// the power-off back. Control thread only; logs under "gaitd".
#include "zorl/log.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/body/safety.hpp"

namespace gaitd::control {

// Up to three tries to cut torque; power-off goes ahead whatever the outcome.
template <zorl_control::io::RobotIo Body>
void power_off(Body& body) {
  constexpr int ATTEMPTS = 3;
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    auto cut = zorl_control::safety::switch_torque(body, false);
    if (cut) return;
    zorl::log::warn(zorl::log::daemon_target, "cannot cut torque before power off",
                    {{"error", cut.error().text()}, {"attempt", attempt}});
  }
  zorl::log::error(zorl::log::daemon_target, "torque may still be on; powering off anyway",
                   {{"attempts", ATTEMPTS}});
}

}  // namespace gaitd::control
