#pragma once
// `gaitd --commissioning`: the service that owns the native Feetech bus while
// an operator commissions the robot. It loads no policy, cuts and confirms
// torque on every configured servo before anything else, then reads the
// fifteen joints and the IMU board once per period, carries out the queued
// bus commands one at a time and publishes the native bus report, the
// calibration report and the start-up status.
//
// Runs on the control thread, which it blocks until the daemon stops: a bus
// that is not there is retried every second, a failed cycle never ends it,
// and a calibration file it cannot use is logged and left in the status
// value for `robot.busStatus` while it waits for the stop. On the stop it
// interrupts any movement, cuts torque on every configured servo and answers
// every queued command "service stopping".
#include <filesystem>
#include <string>

#include "gaitd/pacing/tick_schedule.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "zorl/clock.hpp"

namespace gaitd::commissioning {

inline constexpr const char* LOG_TARGET = "gaitd::feetech_commissioning";

struct ServiceInputs {
  std::string port_path;
  SharedState& shared;
  zorl::Duration period{};
  std::filesystem::path calibration_path;
  // The ticks, the movements and the report's times; `waiter` sleeps on it.
  const zorl::Clock& clock;
  control::Waiter& waiter;
  // The serial transactions' deadlines.
  const zorl::Clock& port_clock;
};

void run(const ServiceInputs& inputs);

}  // namespace gaitd::commissioning
