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
// Reading (the clients): `RobotState::from_notification`, with the field
// lists below: required members as marked, every other absent member takes
// its default (a quaternion of four zeros, not the identity); unknown members
// are passed over; texts of records/reader.hpp.
//
// Ownership: the control thread builds one per tick and shares it read-only
// (std::shared_ptr<const RobotState>) with the snapshot, the state channel and
// every subscriber; nobody changes it after publication. Writing is pure and
// runs on whichever thread serves the subscriber.
#include <rpc/envelope.hpp>
#include <rpc/field_list.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rpc {

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;  // w, x, y, z

// Why this tick's velocity command was changed; written by name.
enum class LimitReason : std::uint8_t { deadman = 0, joint_range = 1, not_finite = 2 };
inline constexpr std::size_t LIMIT_REASON_COUNT = 3;

std::string_view name(LimitReason reason);

struct MoveState {
  Vec3 requested{};  // as asked by robot.move: forward, sideways, turn
  Vec3 applied{};    // as commanded after the limits
  // In the order the loop hit them, by name (the daemon's are LimitReason's);
  // left out when empty.
  std::vector<std::string> limited_by;

  void limit_by(LimitReason reason) { limited_by.emplace_back(name(reason)); }

  RPC_REPLY_RECORD(MoveState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("requested", &MoveState::requested, Missing::refused),
                      field("applied", &MoveState::applied, Missing::refused),
                      field("limited_by", &MoveState::limited_by)};
  }
};

struct SafetyState {
  bool fallen = false;
  bool limp = false;
  Vec3 gravity{};                     // in the body frame
  std::optional<std::uint16_t> gain;  // kp last written; null (not left out) while none

  RPC_REPLY_RECORD(SafetyState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("fallen", &SafetyState::fallen, Missing::refused),
                      field("limp", &SafetyState::limp, Missing::refused),
                      field("gravity", &SafetyState::gravity), field("gain", &SafetyState::gain)};
  }
};

struct LoopState {
  double hz = 0;
  std::uint64_t missed = 0;

  RPC_REPLY_RECORD(LoopState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("hz", &LoopState::hz, Missing::refused),
                      field("missed", &LoopState::missed, Missing::refused)};
  }
};

struct OdomState {
  Vec3 position{};  // m
  double yaw = 0;   // rad

  RPC_REPLY_RECORD(OdomState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("position", &OdomState::position, Missing::refused),
                      field("yaw", &OdomState::yaw, Missing::refused)};
  }
};

struct ThereminState {
  std::optional<double> hand_range_m;  // left out while no hand is seen
  std::optional<double> note_hz;       // left out while silent
  double mouth = 0;
  std::uint32_t zones = 0;
  bool held = false;                  // left out when false
  std::optional<std::string> sensor;  // left out when absent

  RPC_REPLY_RECORD(ThereminState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("hand_range_m", &ThereminState::hand_range_m),
                      field("note_hz", &ThereminState::note_hz),
                      field("mouth", &ThereminState::mouth), field("zones", &ThereminState::zones),
                      field("held", &ThereminState::held), field("sensor", &ThereminState::sensor)};
  }
};

struct ChoraleState {
  bool listening = false;
  std::optional<std::string> part;  // see chorale_part_name; left out when absent
  bool joining = false;             // left out when false
  std::optional<double> beats;      // left out while no performance runs
  std::uint32_t voices = 0;

  RPC_REPLY_RECORD(ChoraleState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("listening", &ChoraleState::listening),
                      field("part", &ChoraleState::part), field("joining", &ChoraleState::joining),
                      field("beats", &ChoraleState::beats), field("voices", &ChoraleState::voices)};
  }
};

// Voice part 0 "bass", 1 "tenor", 2 "alto", 3 "soprano"; any other number
// has no name.
std::optional<std::string> chorale_part_name(std::uint8_t part);

struct ImuState {
  Vec3 gyro{};
  Quat quat{};

  RPC_REPLY_RECORD(ImuState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("gyro", &ImuState::gyro), field("quat", &ImuState::quat)};
  }
};

struct PoseState {
  Vec3 pos{};
  Quat quat{};

  // {"pos": [x, y, z], "quat": [w, x, y, z]}.
  json::Value write() const;

  RPC_REPLY_RECORD(PoseState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("pos", &PoseState::pos), field("quat", &PoseState::quat)};
  }
};

struct FramesState {
  PoseState camera;
  PoseState tof;
  std::optional<PoseState> head_imu;  // left out when the body model has no head IMU site

  // {"camera", "tof"} and "head_imu" when present, each a pose.
  json::Value write() const;

  RPC_REPLY_RECORD(FramesState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("camera", &FramesState::camera), field("tof", &FramesState::tof),
                      field("head_imu", &FramesState::head_imu)};
  }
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
  // The record a `robot.state` notification carries; nothing for another
  // method, no params, or params that do not read.
  static std::optional<RobotState> from_notification(const Request& notification);

  RPC_REPLY_RECORD(RobotState, kOpen);
  static constexpr auto members() {
    return std::tuple{field("t", &RobotState::t, Missing::refused),
                      field("move", &RobotState::move, Missing::refused),
                      field("head", &RobotState::head, Missing::refused),
                      field("policy", &RobotState::policy, Missing::refused),
                      field("safety", &RobotState::safety, Missing::refused),
                      field("loop", &RobotState::loop, Missing::refused),
                      field("joints", &RobotState::joints, Missing::refused),
                      field("targets", &RobotState::targets, Missing::refused),
                      field("velocities", &RobotState::velocities),
                      field("currents_ma", &RobotState::currents_ma),
                      field("odom", &RobotState::odom),
                      field("theremin", &RobotState::theremin),
                      field("chorale", &RobotState::chorale),
                      field("t_ns", &RobotState::t_ns),
                      field("imu", &RobotState::imu),
                      field("frames", &RobotState::frames),
                      field("skeleton", &RobotState::skeleton)};
  }
};

// The `robot.state` notification: "2.0", no id, the record as params.
Request robot_state_notification(const RobotState& state);

// That notification as one compact JSON line ending in "\n".
std::string robot_state_line(const RobotState& state);

}  // namespace rpc
