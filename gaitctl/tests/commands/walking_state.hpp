#pragma once
// A state record of a robot walking with its joints at zero and gravity
// straight down, as the monitor's tests feed it.
#include <rpc/robot_state.hpp>

namespace monitor_records {

inline rpc::RobotState walking_state(double t = 12.34) {
  rpc::RobotState s;
  s.t = t;
  s.policy = "walk";
  s.loop.hz = 50;
  s.joints.assign(15, 0.0);
  s.targets.assign(15, 0.0);
  s.safety.gravity = {0, 0, -1};
  return s;
}

}  // namespace monitor_records
