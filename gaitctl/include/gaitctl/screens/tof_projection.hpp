#pragma once
// The depth sensor's 8 × 8 zones placed in the robot's body (trunk) frame
// and classed floor, obstacle or too close, from the head angles, the
// gravity reading and the body's height. The monitor's depth panel colours
// floor zones green with it; its pose drawing shows floor and obstacle
// points.
//
// Zone k = row × 8 + column. A zone has a reading when the frame lists it in
// both `distance_mm` and `status`, its status is 5 or 9 and its distance, read
// as a signed 16-bit number, is at least 1 mm.
//
// Pure functions of their inputs and the immutable head geometry; any
// thread; nothing allocated. Nothing here fails: missing inputs give no
// result, which the callers draw as "no classes".
#include <kinematics/head.hpp>
#include <kinematics/pose.hpp>
#include <rpc/chorale_records.hpp>
#include <rpc/robot_state.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace gaitctl::monitor {

inline constexpr std::size_t kTofZones = 64;

// The zone's distance in metres (millimetres / 1000 in single precision), or
// nothing when the zone has no reading.
std::optional<float> zone_distance_m(const rpc::TofFrame& frame, std::size_t zone);

using ZoneReadings = std::array<std::optional<double>, kTofZones>;
ZoneReadings zone_readings(const rpc::TofFrame& frame);

enum class ZoneClass : std::uint8_t {
  none,       // no reading
  too_close,  // reaches less than 0.1 m across the floor
  floor,      // goes down far enough to hit the floor
  obstacle,
};

struct ZoneResult {
  ZoneClass kind = ZoneClass::none;
  kinematics::Vec3 point;  // body frame, metres: floor and obstacle
  double range_m = 0.0;    // horizontal reach: obstacle only

  bool operator==(const ZoneResult&) const = default;
};
using ZoneResults = std::array<ZoneResult, kTofZones>;

struct TiltInput {
  bool height_known = false;  // odometry height above 0.02 m
  double height_m = 0.0;
  kinematics::Vec3 gravity;  // body frame
};

// The tilt input of a robot state: its odometry height and gravity reading.
TiltInput tilt_of(const rpc::RobotState& state);

// The rotation that takes the measured gravity direction onto straight down,
// so body-frame vectors turned by it have z up; the identity for a reading
// shorter than 0.5.
kinematics::Quat level_rotation(const kinematics::Vec3& gravity);

// Every zone of `readings` along `beams` (unit rays in the sensor's frame)
// from the sensor at `sensor` (its pose in the body frame). The sensor's
// height is the tilt's own when known, else `fallback_height_m`, plus the
// sensor's levelled height in the body frame.
ZoneResults project_tof_zones(const kinematics::TofBeams& beams, const kinematics::Pose& sensor,
                              double fallback_height_m, const ZoneReadings& readings,
                              const TiltInput& tilt);

// The same with the sensor's pose worked out from the head angles, the
// geometry's beams and its trunk height as the fallback.
ZoneResults project_tof_zones(const kinematics::HeadGeometry& geometry,
                              const ZoneReadings& readings, const kinematics::HeadAngles& angles,
                              const TiltInput& tilt);

// The zones of the latest frame and state: nothing without either, or when
// the state lacks the four head joints (`joints` entries 5 to 8: neck pitch,
// head pitch, head yaw, head roll).
std::optional<ZoneResults> tof_points_in_body(const std::optional<rpc::TofFrame>& frame,
                                              const std::optional<rpc::RobotState>& state,
                                              const kinematics::HeadGeometry& geometry);

}  // namespace gaitctl::monitor
