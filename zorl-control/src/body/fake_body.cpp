/*
 * Stands in for a real body by keeping everything in a state struct that a test can set up and
 * inspect. Reads hand out the stored frame or a simulated failure, and the other calls record what
 * they were given and succeed.
 */
#include "zorl_control/body/fake_body.hpp"

#include "zorl_control/deployment/deployment_home.hpp"

namespace zorl_control::io {

Joints FakeBodyState::filled(double value) {
  Joints joints;
  joints.fill(value);
  return joints;
}

SensorFrame FakeBodyState::standing_at_home() {
  SensorFrame frame;
  frame.positions = deployment::home_pose();
  return frame;
}

BusResult<void> FakeBody::set_torque(bool on) {
  state.torque = on;
  // Counts calls, including those that leave torque as it was.
  ++state.torque_switches;
  return {};
}

BusResult<SlowFrame> FakeBody::read_slow() const {
  if (!state.slow) return std::unexpected(BusError::simulated());
  return *state.slow;
}

BusResult<SensorFrame> FakeBody::read() {
  // The one-shot failure is used up before the counted ones, so with both set and a count of 2,
  // three reads fail. Failed reads do not add to reads.
  if (state.fail_next_read) {
    state.fail_next_read = false;
    return std::unexpected(BusError::simulated());
  }
  if (state.read_failures_left > 0) {
    --state.read_failures_left;
    return std::unexpected(BusError::simulated());
  }
  ++state.reads;
  return state.frame;
}

BusResult<void> FakeBody::write_targets(const Joints& targets) {
  state.last_targets = targets;
  ++state.writes;
  // Makes the next successful read report the targets as reached.
  if (state.echo_targets) state.frame.positions = targets;
  return {};
}

BusResult<void> FakeBody::reboot_servo(std::uint8_t id) {
  state.rebooted_ids.push_back(id);
  return {};
}

BusResult<void> FakeBody::set_position_gain(std::uint16_t kp) {
  state.gain = kp;
  return {};
}

}  // namespace zorl_control::io
