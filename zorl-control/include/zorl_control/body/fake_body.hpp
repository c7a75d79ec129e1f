#pragma once
// The body of `--fake`: no bus, no physics, no falling over. A target written
// is at once the measured position; the IMU reports a level, still, upright
// robot; the slow values are constant. Nothing blocks, sleeps or touches a
// device. Control thread only; holds no locks.
#include <cstdint>
#include <optional>
#include <vector>

#include "zorl_control/body/battery_pack.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::io {

// Everything the fake body holds. Tests choose other starting values here and
// inspect what the body was asked; no body operation returns these records.
struct FakeBodyState {
  std::optional<Joints> last_targets;
  std::optional<SlowFrame> slow = SlowFrame{pack_half_v, filled(32.0)};
  std::vector<std::uint8_t> rebooted_ids;
  SensorFrame frame = standing_at_home();
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t torque_switches = 0;
  std::optional<std::uint16_t> gain;
  std::uint32_t read_failures_left = 0;
  bool fail_next_read = false;
  bool imu_converged = true;
  bool echo_targets = true;
  bool reports_velocity = false;
  bool reports_effort = false;
  std::optional<bool> torque;

  static Joints filled(double value);
  // At the deployment Home, still, level and upright, so the robot boots
  // standing and is never taken for seated.
  static SensorFrame standing_at_home();
};

class FakeBody : public RobotIoDefaults {
 public:
  FakeBody() = default;
  explicit FakeBody(FakeBodyState state) : state(std::move(state)) {}

  BusResult<void> set_torque(bool on);
  BusResult<SlowFrame> read_slow() const;
  bool reports_effort() const { return state.reports_effort; }
  bool reports_velocity() const { return state.reports_velocity; }
  BusResult<SensorFrame> read();
  BusResult<void> write_targets(const Joints& targets);
  BusResult<void> reboot_servo(std::uint8_t id);
  BusResult<void> set_position_gain(std::uint16_t kp);
  bool imu_converged() const { return state.imu_converged; }

  FakeBodyState state;
};

static_assert(RobotIo<FakeBody>);

}  // namespace zorl_control::io
