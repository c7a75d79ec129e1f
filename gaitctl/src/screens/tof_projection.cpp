/*
 * Turns the zones of a depth frame into floor, obstacle or too-close results with points in the
 * body frame. tof_points_in_body gathers the inputs, the middle overload works out the sensor pose
 * from the head angles, and the first overload does the geometry. Gravity is used to level the
 * rays for the floor and reach tests, while the points returned stay in the unlevelled body frame.
 */
#include <gaitctl/screens/tof_projection.hpp>

#include <cmath>
#include <numbers>

namespace gaitctl::monitor {

namespace {

constexpr double kFloorShare = 0.85;      // of the sensor's height a ray must drop
constexpr double kTooCloseM = 0.1;        // horizontal reach
constexpr double kKnownHeightM = 0.02;    // odometry heights at or below are not trusted
constexpr double kShortestGravity = 0.5;  // shorter readings say nothing of the tilt

double length(const kinematics::Vec3& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

std::optional<float> zone_distance_m(const rpc::TofFrame& frame, std::size_t zone) {
  if (zone >= frame.distance_mm.size() || zone >= frame.status.size()) return std::nullopt;
  const std::uint8_t status = frame.status[zone];
  // Read as signed, a raw 65535 becomes -1, which the test for `mm < 1` then drops instead of
  // reporting 65 metres.
  const auto mm = static_cast<std::int16_t>(frame.distance_mm[zone]);
  if ((status != 5 && status != 9) || mm < 1) return std::nullopt;
  return static_cast<float>(mm) / 1000.0f;
}

ZoneReadings zone_readings(const rpc::TofFrame& frame) {
  ZoneReadings readings;
  for (std::size_t k = 0; k < kTofZones; ++k) {
    if (auto d = zone_distance_m(frame, k)) readings[k] = static_cast<double>(*d);
  }
  return readings;
}

TiltInput tilt_of(const rpc::RobotState& state) {
  const double height = state.odom.position[2];
  const auto& g = state.safety.gravity;
  return {height > kKnownHeightM, height, {g[0], g[1], g[2]}};
}

// Gives the rotation that carries measured gravity onto straight down. Readings too short to trust
// give the default Quat.
kinematics::Quat level_rotation(const kinematics::Vec3& gravity) {
  const double norm = length(gravity);
  if (norm < kShortestGravity) return {};
  const kinematics::Vec3 n = (1.0 / norm) * gravity;
  const kinematics::Vec3 axis{-n.y, n.x, 0.0};  // n × (0, 0, −1)
  const double axis_length = length(axis);
  // With gravity along z the cross product vanishes and cannot be normalised. Either it already
  // points down, or the body is upside down and a half turn about x levels it.
  if (axis_length < 1e-9) {
    if (-n.z > 0) return {};
    return kinematics::axis_angle({1.0, 0.0, 0.0}, std::numbers::pi);
  }
  return kinematics::axis_angle((1.0 / axis_length) * axis, std::atan2(axis_length, -n.z));
}

ZoneResults project_tof_zones(const kinematics::TofBeams& beams, const kinematics::Pose& sensor,
                              double fallback_height_m, const ZoneReadings& readings,
                              const TiltInput& tilt) {
  const kinematics::Quat level = level_rotation(tilt.gravity);
  const double base = tilt.height_known ? tilt.height_m : fallback_height_m;
  // The sensor's offset is levelled before its z is added, since a tilted trunk raises or lowers
  // the sensor.
  const double height = base + kinematics::rotate(level, sensor.position).z;
  ZoneResults results{};
  for (std::size_t k = 0; k < kTofZones; ++k) {
    if (!readings[k]) continue;
    const double d = *readings[k];
    const kinematics::Vec3 ray = kinematics::rotate(sensor.rotation, beams[k]);
    const kinematics::Vec3 point = sensor.position + d * ray;
    const kinematics::Vec3 levelled = kinematics::rotate(level, ray);
    // At a height of 0.3 the threshold is 0.255: a levelled z of -0.5 over 0.6 m drops 0.30 and is
    // floor, but over 0.4 m drops 0.20 and is not. A height of zero or less would make every
    // falling ray floor, hence the first test.
    if (height > 0 && levelled.z < 0 && -(levelled.z * d) >= kFloorShare * height) {
      results[k] = {ZoneClass::floor, point, 0.0};
      continue;
    }
    const double reach = d * std::sqrt(levelled.x * levelled.x + levelled.y * levelled.y);
    results[k] = reach < kTooCloseM ? ZoneResult{ZoneClass::too_close, {}, 0.0}
                                    : ZoneResult{ZoneClass::obstacle, point, reach};
  }
  return results;
}

ZoneResults project_tof_zones(const kinematics::HeadGeometry& geometry,
                              const ZoneReadings& readings, const kinematics::HeadAngles& angles,
                              const TiltInput& tilt) {
  return project_tof_zones(geometry.tof_beams, geometry.head.tof_pose(angles),
                           geometry.trunk_height_m, readings, tilt);
}

std::optional<ZoneResults> tof_points_in_body(const std::optional<rpc::TofFrame>& frame,
                                              const std::optional<rpc::RobotState>& state,
                                              const kinematics::HeadGeometry& geometry) {
  // Joints 5 to 8 are read below as the head angles, so nine entries are the least that will do.
  if (!frame || !state || state->joints.size() < 9) return std::nullopt;
  const auto& j = state->joints;
  return project_tof_zones(geometry, zone_readings(*frame), {j[5], j[6], j[7], j[8]},
                           tilt_of(*state));
}

}  // namespace gaitctl::monitor
