#pragma once
// Where the robot is, for the loop: the leg odometry moved on from each good
// sample while the body trusts its IMU, and the pose of every body of the
// embedded model from the sample's joints. Both go into the tick's state
// (`odom`, `skeleton`) without allocating once the state's list has its
// capacity.
//
// Owned and used by the control thread only.
#include <cstddef>
#include <optional>

#include "odometry/odometry.hpp"
#include "rpc/robot_state.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/body/joints.hpp"

namespace gaitd::control {

class TickPose {
 public:
  TickPose();

  // Start-up step 12: the odometry on the embedded body model.
  void start();
  // Tick step 4 after a good read; nothing before start() or while the IMU
  // has not converged.
  void update(const zorl_control::io::SensorFrame& sample, bool imu_converged);
  // The odometry's position and heading (zero before start()) and, with a
  // sample, one pose per body in the model's order.
  void publish(const zorl_control::io::SensorFrame* sample, rpc::RobotState& state);

  const std::optional<odometry::Odometry>& odometry() const { return odometry_; }

  // The poses `publish` puts in a state: one per body of the embedded model.
  static std::size_t skeleton_size();

 private:
  std::optional<odometry::Odometry> odometry_;
  zorl_control::joints::BodyPoses body_poses_;
};

}  // namespace gaitd::control
