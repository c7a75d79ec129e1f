/*
 * Turns sensor frames into the odometry and skeleton that the robot state reports. Odometry exists
 * only after start(); until then update() does nothing and publish() leaves the state's odometry
 * alone.
 */
#include "gaitd/loop/tick_pose.hpp"

#include "kinematics/head.hpp"

namespace gaitd::control {

TickPose::TickPose() : body_poses_(*kinematics::embedded_model()) {
  // Built on first use: here rather than in the first tick.
  kinematics::HeadGeometry::for_embedded_model();
}

std::size_t TickPose::skeleton_size() {
  return kinematics::embedded_model()->body_names().size();
}

void TickPose::start() {
  odometry_.emplace(odometry::Odometry::for_embedded_model());
}

void TickPose::update(const zorl_control::io::SensorFrame& sample, bool imu_converged) {
  // Frames taken before the IMU converges are dropped, so a wrong orientation never enters the
  // dead reckoning.
  if (!imu_converged || !odometry_) return;
  const auto& q = sample.imu.quat;
  odometry_->update(sample.positions, kinematics::Quat{q[0], q[1], q[2], q[3]});
}

void TickPose::publish(const zorl_control::io::SensorFrame* sample, rpc::RobotState& state) {
  if (odometry_) {
    const kinematics::Vec3 at = odometry_->base_position();
    state.odom = {{at.x, at.y, at.z}, odometry_->yaw()};
  }
  // Without a frame the odometry above is still published, while the skeleton keeps its previous
  // poses.
  if (sample == nullptr) return;
  const auto poses = body_poses_.compute(sample->positions);
  state.skeleton.resize(poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    const kinematics::Pose& p = poses[i];
    state.skeleton[i] = {{p.position.x, p.position.y, p.position.z},
                         {p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z}};
  }
}

}  // namespace gaitd::control
