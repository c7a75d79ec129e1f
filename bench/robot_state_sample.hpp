#pragma once
// A robot state with every member present and floats that need all 17
// digits, as the daemon writes the heaviest state line.
#include <rpc/robot_state.hpp>

namespace bench {

// A fixed, irregular float so that the shortest form needs many digits.
inline double sample(int series, int index) {
  return (series * 15 + index) * 0.0137 - 1.1 + index * 1e-9;
}

inline rpc::RobotState full_state() {
  rpc::RobotState s;
  s.t = 8123.456789;
  s.move = {{0.25, -0.05, 0.3}, {0.2, -0.05, 0.3}, {"joint_range"}};
  s.head = {0.1, -0.2, 0.05, 0.0};
  s.policy = "walk";
  s.safety = {false, false, {0.012, -0.031, -0.9994}, 32};
  s.loop = {49.98, 3};
  for (int j = 0; j < 15; ++j) {
    s.joints.push_back(sample(0, j));
    s.targets.push_back(sample(1, j));
    s.velocities.push_back(sample(2, j));
    s.currents_ma.push_back(120.0 + j * 3.5);
  }
  s.odom = {{1.2345, -0.5678, 0.0}, 0.7853981};
  s.theremin = rpc::ThereminState{0.2134, 440.25, 0.4, 6, true, "vl53l5cx 8x8"};
  s.chorale = rpc::ChoraleState{true, "alto", false, 12.5, 4};
  s.t_ns = 8'123'456'789'012;
  s.imu = rpc::ImuState{{0.0011, -0.0203, 0.00051}, {0.9990482, 0.0123, -0.0412, 0.0021}};
  const rpc::PoseState pose{{0.031, -0.002, 0.412}, {0.9990482, 0.0123, -0.0412, 0.0021}};
  s.frames = rpc::FramesState{pose, pose, pose};
  s.skeleton.assign(12, pose);
  return s;
}

}  // namespace bench
