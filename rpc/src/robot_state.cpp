/*
 * Writes the robot's state as JSON and reads it back from "robot.state" notifications.
 * RobotState::write assembles the object from small helpers, one for each larger part, and
 * robot_state_line wraps it in a notification and a newline-terminated line. Optional parts are
 * mostly left out when they have nothing to say, which keeps the message short.
 */
#include <rpc/lines.hpp>
#include <rpc/robot_state.hpp>

#include <json/reader.hpp>

#include <utility>

namespace rpc {
namespace {

// Fixed (name, length) table indexed by code, as the loop collects codes.
constexpr std::array<std::string_view, LIMIT_REASON_COUNT> kLimitNames = {"deadman", "joint_range", "not_finite"};

// Arrays and vectors of floats alike.
json::Value floats(const auto& values) {
  json::Array items;
  items.reserve(values.size());
  // Float elements are widened to double, which is exact: a float 0.1 becomes about 0.10000000149,
  // not 0.1.
  for (double v : values) items.emplace_back(v);
  return items;
}

json::Value move_value(const MoveState& m) {
  json::Object out{{"requested", floats(m.requested)}, {"applied", floats(m.applied)}};
  // The member appears only when something limited the move, so its absence means that `applied`
  // was not restricted for a listed reason.
  if (!m.limited_by.empty()) {
    json::Array names;
    names.reserve(m.limited_by.size());
    for (const std::string& r : m.limited_by) names.emplace_back(r);
    out.insert_or_assign("limited_by", std::move(names));
  }
  return out;
}

// The gain is the exception among the optional values here: its key is always present, with an
// empty json::Value when there is none.
json::Value safety_value(const SafetyState& s) {
  return json::Object{{"fallen", s.fallen},
                      {"limp", s.limp},
                      {"gravity", floats(s.gravity)},
                      {"gain", s.gain ? json::Value(*s.gain) : json::Value()}};
}

// The mouth and zones are always written. Range, note and sensor depend on having a value, and
// `held` appears only when true, so a reader must take its absence as false.
json::Value theremin_value(const ThereminState& s) {
  json::Object out;
  if (s.hand_range_m) out.insert_or_assign("hand_range_m", *s.hand_range_m);
  if (s.note_hz) out.insert_or_assign("note_hz", *s.note_hz);
  out.insert_or_assign("mouth", s.mouth);
  out.insert_or_assign("zones", s.zones);
  if (s.held) out.insert_or_assign("held", true);
  if (s.sensor) out.insert_or_assign("sensor", *s.sensor);
  return out;
}

json::Value chorale_value(const ChoraleState& s) {
  json::Object out{{"listening", s.listening}};
  if (s.part) out.insert_or_assign("part", *s.part);
  // Written only when true, as with `held` above.
  if (s.joining) out.insert_or_assign("joining", true);
  if (s.beats) out.insert_or_assign("beats", *s.beats);
  out.insert_or_assign("voices", s.voices);
  return out;
}

}  // namespace

json::Value PoseState::write() const {
  return json::Object{{"pos", floats(pos)}, {"quat", floats(quat)}};
}

json::Value FramesState::write() const {
  json::Object out{{"camera", camera.write()}, {"tof", tof.write()}};
  // Camera and tof poses are always there; the head IMU's only when it is known.
  if (head_imu) out.insert_or_assign("head_imu", head_imu->write());
  return out;
}

std::string_view name(LimitReason reason) {
  // at() throws std::out_of_range for a value beyond the table instead of reading past it.
  return kLimitNames.at(static_cast<std::size_t>(reason));
}

std::optional<std::string> chorale_part_name(std::uint8_t part) {
  static constexpr std::array<std::string_view, 4> kParts = {"bass", "tenor", "alto", "soprano"};
  // Parts 0 to 3 run from bass up to soprano; 4 and above have no name.
  if (part >= kParts.size()) return std::nullopt;
  return std::string(kParts[part]);
}

json::Value RobotState::write() const {
  json::Object out;
  out.insert_or_assign("t", t);
  out.insert_or_assign("move", move_value(move));
  out.insert_or_assign("head", floats(head));
  out.insert_or_assign("policy", policy);
  out.insert_or_assign("safety", safety_value(safety));
  out.insert_or_assign("loop", json::Object{{"hz", loop.hz}, {"missed", loop.missed}});
  out.insert_or_assign("joints", floats(joints));
  out.insert_or_assign("targets", floats(targets));
  // Empty velocities and currents are omitted, while joints and targets are written even when
  // empty.
  if (!velocities.empty()) out.insert_or_assign("velocities", floats(velocities));
  if (!currents_ma.empty()) out.insert_or_assign("currents_ma", floats(currents_ma));
  out.insert_or_assign("odom",
                       json::Object{{"position", floats(odom.position)}, {"yaw", odom.yaw}});
  if (theremin) out.insert_or_assign("theremin", theremin_value(*theremin));
  if (chorale) out.insert_or_assign("chorale", chorale_value(*chorale));
  out.insert_or_assign("t_ns", t_ns);
  if (imu) {
    out.insert_or_assign("imu",
                         json::Object{{"gyro", floats(imu->gyro)}, {"quat", floats(imu->quat)}});
  }
  if (frames) out.insert_or_assign("frames", frames->write());
  // The skeleton becomes an array of poses in stored order, since a pose carries no name of its
  // own; an empty one is omitted.
  if (!skeleton.empty()) {
    json::Array poses;
    poses.reserve(skeleton.size());
    for (const auto& p : skeleton) poses.push_back(p.write());
    out.insert_or_assign("skeleton", std::move(poses));
  }
  return out;
}

// Does not say why it gives nullopt: the method may differ, the params may be missing, or they may
// not read as a state.
std::optional<RobotState> RobotState::from_notification(const Request& notification) {
  if (notification.method != "robot.state" || !notification.params) return std::nullopt;
  auto state = json::read_value<RobotState>(*notification.params);
  if (!state) return std::nullopt;
  return std::move(*state);
}

// Carries no id, so by JSON-RPC rules the receiver sends no reply.
Request robot_state_notification(const RobotState& state) {
  return Request{
      .jsonrpc = "2.0", .id = std::nullopt, .method = "robot.state", .params = state.write()};
}

std::string robot_state_line(const RobotState& state) {
  return request_line(robot_state_notification(state));
}

}  // namespace rpc
