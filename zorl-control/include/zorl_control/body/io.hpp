#pragma once
// The body interface: the one seam between the control loop and whatever plays
// the robot's body (servo bus, simulator, fake).
//
// A body is any type that satisfies `RobotIo`; the loop is a template over it,
// so each body gets its own loop and no call is virtual. Bodies without the
// native bus's diagnostics inherit `RobotIoDefaults` for those answers.
//
// Only the control thread calls a body. `set_torque`, `read_slow`, `read`,
// `write_targets`, `reboot_servo` and `set_position_gain` may block for one bus
// transaction and fail with a `BusError`, after which the body stays usable;
// every other operation only looks at state the body holds and cannot fail.
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "zorl/joint_names.hpp"
#include "zorl_control/body/bus_error.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"

namespace zorl_control::io {

using zorl::JOINT_COUNT;
using zorl::JOINT_NAMES;

// Fifteen values in JOINT_NAMES order.
using Joints = std::array<double, JOINT_COUNT>;

struct ImuFrame {
  std::array<double, 3> gyro{};                    // rad/s, body frame
  std::array<double, 3> gravity{0.0, 0.0, -1.0};   // unit down vector, body frame
  std::array<double, 4> quat{1.0, 0.0, 0.0, 0.0};  // w, x, y, z

  bool operator==(const ImuFrame&) const = default;
};

struct SensorFrame {
  Joints positions{};    // rad; NaN for a joint without an angle
  Joints velocities{};   // rad/s
  Joints currents_ma{};  // mA, magnitude
  ImuFrame imu;
};

struct SlowFrame {
  double volts = 0.0;
  Joints temps_c{};
};

// Confirmed torque: true on, false off, absent while undetermined.
using TorqueState = std::optional<bool>;

// Torque packed into one byte: 1 on, 0 off, 2 undetermined.
constexpr std::uint8_t torque_byte(TorqueState torque) {
  return torque ? (*torque ? 1 : 0) : 2;
}

// The status word of the native Feetech bus.
struct BodyStatus {
  bool all_fresh = false;
  bool imu_mount_verified = false;
  bool imu_converged = false;
  bool joint_stale = false;
  TorqueState torque;

  bool operator==(const BodyStatus&) const = default;
};

using StaleJoints = std::array<std::optional<double>, JOINT_COUNT>;

// (stale_blocks, consecutive_stale_blocks)
using ImuStaleCounts = std::pair<std::uint64_t, std::uint64_t>;

// The fourteen operations, in their fixed order.
template <class B>
concept RobotIo = requires(B& body, const B& view, bool on, const Joints& targets, std::uint8_t id,
                           std::uint16_t kp) {
  { body.set_torque(on) } -> std::same_as<BusResult<void>>;
  { body.read_slow() } -> std::same_as<BusResult<SlowFrame>>;
  { view.reports_effort() } -> std::same_as<bool>;
  { view.feetech_snapshot() } -> std::same_as<std::optional<feetech::FeetechSnapshot>>;
  { view.reports_velocity() } -> std::same_as<bool>;
  { view.last_sync_read_trace() } -> std::same_as<const feetech::SyncReadTrace*>;
  { view.stale_joints() } -> std::same_as<StaleJoints>;
  { view.status_flags() } -> std::same_as<std::optional<BodyStatus>>;
  { body.read() } -> std::same_as<BusResult<SensorFrame>>;
  { body.write_targets(targets) } -> std::same_as<BusResult<void>>;
  { body.reboot_servo(id) } -> std::same_as<BusResult<void>>;
  { body.set_position_gain(kp) } -> std::same_as<BusResult<void>>;
  { view.imu_converged() } -> std::same_as<bool>;
  { view.imu_stale_counts() } -> std::same_as<ImuStaleCounts>;
};

// The answers of a body without the native bus's diagnostics: no snapshot, no
// trace (a null view), no holding joints, no status word, no stale IMU blocks.
struct RobotIoDefaults {
  std::optional<feetech::FeetechSnapshot> feetech_snapshot() const { return std::nullopt; }
  const feetech::SyncReadTrace* last_sync_read_trace() const { return nullptr; }
  StaleJoints stale_joints() const { return {}; }
  std::optional<BodyStatus> status_flags() const { return std::nullopt; }
  ImuStaleCounts imu_stale_counts() const { return {0, 0}; }
};

}  // namespace zorl_control::io
