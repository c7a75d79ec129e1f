/*
 * Computes head sensor poses from the four head angles and solves for the pitch and yaw that
 * centre a point in the camera image. The constructor resolves site and joint names to indices
 * once; later calls fill a fixed angle buffer and pass it to the model, or to the site set when
 * all poses are wanted together. The look-at solver evaluates the camera pose repeatedly at trial
 * angles. The shared geometry joins a head on the embedded model with its zone directions and
 * trunk height.
 */
#include "kinematics/head.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "kinematics/precondition.hpp"

namespace kinematics {
namespace {

// The camera site frame turned into the optical frame: optical x = -y,
// optical y = -z, optical z = +x of the site.
constexpr Quat kSiteToOptical{0.5, -0.5, 0.5, -0.5};

constexpr double kOnAxis = 1e-4;
constexpr int kIterations = 30;
constexpr double kStep = 1e-5;
constexpr double kDamping = 0.001;
constexpr double kMaxStepRad = 0.7;

struct Range {
  double lower;
  double upper;
};

// A joint without a range may turn half a circle either way.
Range range_or_full_turn(const Model& model, std::size_t joint) {
  const auto& range = model.joint_ranges()[joint];
  if (!range) return {-std::numbers::pi, std::numbers::pi};
  return {range->lower, range->upper};
}

double clamp_to(double value, Range r) {
  // std::clamp is undefined for reversed bounds. The negated comparison also catches a NaN bound,
  // since comparing with NaN is false.
  if (!(r.lower <= r.upper)) {
    stop(fmt::format("min > max, or either was NaN. min = {}, max = {}", r.lower, r.upper));
  }
  return std::clamp(value, r.lower, r.upper);
}

std::size_t required_joint(const Model& model, std::string_view name) {
  const auto index = model.joint_index(name);
  require(index.has_value(), "model has the head joints");
  return *index;
}

TofBeams zone_directions() {
  TofBeams beams;
  // The directions are zone centres: 8 zones of pi/32 (5.625 degrees) span 45 degrees, so the
  // first centre lies 3.5 steps, or 19.6875 degrees, from the axis. Columns run towards negative y
  // and rows towards negative z.
  const double first = 7.0 * std::numbers::pi / 64.0;
  const double pitch = std::numbers::pi / 32.0;
  for (std::size_t n = 0; n < beams.size(); ++n) {
    const double a = first - static_cast<double>(n % 8) * pitch;
    const double e = first - static_cast<double>(n / 8) * pitch;
    beams[n] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
  }
  return beams;
}

}  // namespace

Head::Head(std::shared_ptr<const Model> model) : model_(std::move(model)) {
  tof_site_ = model_->site_index("tof");
  head_imu_site_ = model_->site_index("head_imu");
  const auto camera = model_->site_index("head_camera");
  require(camera.has_value(), "model has a head_camera site");
  camera_site_ = *camera;
  head_joints_ = {required_joint(*model_, "neck_pitch"), required_joint(*model_, "head_pitch"),
                  required_joint(*model_, "head_yaw"), required_joint(*model_, "head_roll")};
  // The angle buffer has a fixed size, so this bound must hold before a joint index is used to
  // write into it or a prefix of num_joints() is taken.
  require(model_->num_joints() <= Head::MAX_JOINTS,
          "assertion failed: self.model.num_joints() <= angles.len()");
  // The order is a contract with poses(), which reads results by position. A missing depth sensor
  // repeats the camera site, so the IMU, when present, is always third.
  std::vector<std::size_t> sites{camera_site_, tof_site_.value_or(camera_site_)};
  if (head_imu_site_) sites.push_back(*head_imu_site_);
  head_sites_.emplace(model_, sites);
}

Head Head::for_embedded_model() {
  return Head(embedded_model());
}

std::array<double, Head::MAX_JOINTS> Head::joint_angles(const HeadAngles& angles) const {
  // Value-initialised, so joints other than the four head joints stay at zero.
  std::array<double, Head::MAX_JOINTS> buffer{};
  buffer[head_joints_[0]] = angles.neck_pitch;
  buffer[head_joints_[1]] = angles.head_pitch;
  buffer[head_joints_[2]] = angles.head_yaw;
  buffer[head_joints_[3]] = angles.head_roll;
  return buffer;
}

Pose Head::site_pose(std::size_t site, const HeadAngles& angles) const {
  const auto buffer = joint_angles(angles);
  // The model aborts unless it gets exactly one angle per joint, hence the prefix of the buffer.
  return model_->site_pose(site, std::span(buffer).first(model_->num_joints()));
}

Pose Head::camera_pose(const HeadAngles& angles) const {
  Pose pose = site_pose(camera_site_, angles);
  // Multiplying on the right turns the axes within the camera's own frame; the position does not
  // change.
  pose.rotation = pose.rotation * kSiteToOptical;
  return pose;
}

HeadPoses Head::poses(const HeadAngles& angles) const {
  const auto buffer = joint_angles(angles);
  std::array<Pose, 3> out;
  const std::size_t count = head_sites_->sites().size();
  head_sites_->poses(std::span(buffer).first(model_->num_joints()), std::span(out).first(count));
  // Only the camera entry is turned; the depth sensor keeps its site frame even when the camera
  // site stands in for it.
  out[0].rotation = out[0].rotation * kSiteToOptical;
  return {out[0], out[1], count == 3 ? std::optional(out[2]) : std::nullopt};
}

Pose Head::tof_pose(const HeadAngles& angles) const {
  return site_pose(tof_site_.value_or(camera_site_), angles);
}

std::optional<Pose> Head::head_imu_pose(const HeadAngles& angles) const {
  if (!head_imu_site_) return std::nullopt;
  return site_pose(*head_imu_site_, angles);
}

// Damped least squares on the two image-angle errors, with numeric
// derivatives: the chain is short and the solver runs only on API requests.
LookAt Head::look_at(Vec3 target, double neck_pitch) const {
  HeadAngles angles{clamp_to(neck_pitch, range_or_full_turn(*model_, head_joints_[0])), 0.0, 0.0,
                    0.0};
  const Range pitch_range = range_or_full_turn(*model_, head_joints_[1]);
  const Range yaw_range = range_or_full_turn(*model_, head_joints_[2]);

  struct ImageError {
    double horizontal;
    double vertical;
  };
  const auto error_at = [&](const HeadAngles& a) {
    const Pose camera = camera_pose(a);
    // The conjugate inverts the unit rotation, bringing the target into the optical frame, where a
    // centred target has x = y = 0 and positive z.
    const Vec3 d = rotate(conjugate(camera.rotation), target - camera.position);
    // The horizontal angle covers the full circle, so a target behind the camera still gives a
    // large error. For d = (0, 1, 1) the errors are 0 and pi/4.
    return ImageError{std::atan2(d.x, d.z), std::atan2(d.y, std::hypot(d.x, d.z))};
  };

  for (int i = 0; i < kIterations; ++i) {
    const ImageError e = error_at(angles);
    if (std::max(std::abs(e.horizontal), std::abs(e.vertical)) < kOnAxis) return {angles, false};

    // Trial angles are not clamped, so the derivative can be taken at a joint limit too.
    HeadAngles pitched = angles;
    pitched.head_pitch += kStep;
    HeadAngles yawed = angles;
    yawed.head_yaw += kStep;
    const ImageError ep = error_at(pitched);
    const ImageError ey = error_at(yawed);
    const double hp = (ep.horizontal - e.horizontal) / kStep;
    const double vp = (ep.vertical - e.vertical) / kStep;
    const double hy = (ey.horizontal - e.horizontal) / kStep;
    const double vy = (ey.vertical - e.vertical) / kStep;

    // Damping on the diagonal keeps the 2x2 system solvable when a joint barely moves the target
    // in the image, and shortens the step there.
    const double a00 = hp * hp + vp * vp + kDamping;
    const double a11 = hy * hy + vy * vy + kDamping;
    const double a01 = hp * hy + vp * vy;
    const double g0 = hp * e.horizontal + vp * e.vertical;
    const double g1 = hy * e.horizontal + vy * e.vertical;
    const double det = a00 * a11 - a01 * a01;
    if (std::abs(det) < 1e-12) return {angles, true};

    // Cramer's rule for the damped matrix times the step equal to minus the gradient (g0, g1).
    const double d_pitch = (a01 * g1 - a11 * g0) / det;
    const double d_yaw = (a01 * g0 - a00 * g1) / det;
    // Scaling both parts together keeps the step's direction: (1.4, 0) is halved to (0.7, 0). A
    // zero step divides to infinity, and the minimum then picks 1.
    const double scale = std::min(kMaxStepRad / std::hypot(d_pitch, d_yaw), 1.0);
    // Clamping inside the loop keeps each new estimate within the joint limits; an unreachable
    // target leaves the joint at its bound until the iterations run out.
    angles.head_pitch = clamp_to(angles.head_pitch + scale * d_pitch, pitch_range);
    angles.head_yaw = clamp_to(angles.head_yaw + scale * d_yaw, yaw_range);
  }
  return {angles, true};
}

const HeadGeometry& HeadGeometry::for_embedded_model() {
  // A function-local static is initialised once, with concurrent first callers waiting, so the
  // returned reference stays valid for later calls.
  static const HeadGeometry geometry{Head::for_embedded_model(), zone_directions(),
                                     embedded_model()->trunk_height_m()};
  return geometry;
}

}  // namespace kinematics
