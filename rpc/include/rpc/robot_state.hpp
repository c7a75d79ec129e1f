#pragma once
// The robot state record: what the control loop did on one tick, as
// `robot.subscribe` streams it in `robot.state` notifications.
//
// Encodings: floats that are not finite are written as null; vectors are
// [x, y, z]; quaternions [w, x, y, z]. Members marked "left out" below get no
// key at all (no null) when absent, empty or false. The record becomes a
// generic JSON value, so on the wire every level lists its members in
// ascending name order ("t", "t_ns", "targets"), compact, on one line.
//
// Ownership: the control thread builds one per tick and shares it read-only
// (std::shared_ptr<const RobotState>) with the snapshot, the state channel and
// every subscriber; nobody changes it after publication. Writing is pure and
// runs on whichever thread serves the subscriber.
#include <rpc/envelope.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rpc {

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;  // w, x, y, z

// Why this tick's velocity command was changed; written by name.
enum class LimitReason : std::uint8_t { deadman = 0, joint_range = 1, not_finite = 2 };

std::string_view name(LimitReason reason);

struct MoveState {
  Vec3 requested{};                     // as asked by robot.move: forward, sideways, turn
  Vec3 applied{};                       // as commanded after the limits
  std::vector<LimitReason> limited_by;  // in the order the loop hit them; left out when empty

  bool operator==(const MoveState&) const = default;
};

struct SafetyState {
  bool fallen = false;
  bool limp = false;
  Vec3 gravity{};                     // in the body frame
  std::optional<std::uint16_t> gain;  // kp last written; null (not left out) while none

  bool operator==(const SafetyState&) const = default;
};

struct LoopState {
  double hz = 0;
  std::uint64_t missed = 0;

  bool operator==(const LoopState&) const = default;
};

struct OdomState {
  Vec3 position{};  // m
  double yaw = 0;   // rad

  bool operator==(const OdomState&) const = default;
};

struct ThereminState {
  std::optional<double> hand_range_m;  // left out while no hand is seen
  std::optional<double> note_hz;       // left out while silent
  double mouth = 0;
  std::uint32_t zones = 0;
  bool held = false;                  // left out when false
  std::optional<std::string> sensor;  // left out when absent

  bool operator==(const ThereminState&) const = default;
};

struct ChoraleState {
  bool listening = false;
  std::optional<std::string> part;  // see chorale_part_name; left out when absent
  bool joining = false;             // left out when false
  std::optional<double> beats;      // left out while no performance runs
  std::uint32_t voices = 0;

  bool operator==(const ChoraleState&) const = default;
};

// Voice part 0 "bass", 1 "tenor", 2 "alto", 3 "soprano"; any other number
// has no name.
std::optional<std::string> chorale_part_name(std::uint8_t part);

struct ImuState {
  Vec3 gyro{};
  Quat quat{1, 0, 0, 0};

  bool operator==(const ImuState&) const = default;
};

struct PoseState {
  Vec3 pos{};
  Quat quat{1, 0, 0, 0};

  // {"pos": [x, y, z], "quat": [w, x, y, z]}.
  json::Value write() const;

  bool operator==(const PoseState&) const = default;
};

struct FramesState {
  PoseState camera;
  PoseState tof;
  std::optional<PoseState> head_imu;  // left out when the body model has no head IMU site

  // {"camera", "tof"} and "head_imu" when present, each a pose.
  json::Value write() const;

  bool operator==(const FramesState&) const = default;
};

struct RobotState {
  double t = 0;  // s since the daemon started
  MoveState move;
  std::array<double, 4> head{};  // neck pitch, head pitch, head yaw, head roll
  std::string policy;            // the active policy's name, or the loop's own mode
  SafetyState safety;
  LoopState loop;
  std::vector<double> joints;       // rad, joint order
  std::vector<double> targets;      // rad, joint order
  std::vector<double> velocities;   // left out when empty (body reports none)
  std::vector<double> currents_ma;  // left out when empty (body reports none)
  OdomState odom;
  std::optional<ThereminState> theremin;  // left out when absent
  std::optional<ChoraleState> chorale;    // left out when absent
  std::uint64_t t_ns = 0;                 // monotonic ns when the tick's sample arrived
  std::optional<ImuState> imu;            // left out when absent
  std::optional<FramesState> frames;      // left out when absent
  std::vector<PoseState> skeleton;        // left out when empty

  // The record as a JSON object. Building it cannot fail.
  json::Value write() const;

  bool operator==(const RobotState&) const = default;
};

// The `robot.state` notification: "2.0", no id, the record as params.
Request robot_state_notification(const RobotState& state);

// That notification as one compact JSON line ending in "\n".
std::string robot_state_line(const RobotState& state);

}  // namespace rpc
