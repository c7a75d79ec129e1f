#pragma once
// Geometry of the head on a body model: poses of the camera (optical frame),
// the depth sensor and the head IMU from the four head angles, a look-at
// solver for head pitch and yaw, and the depth sensor's 64 zone directions.
// Everything is a pure function of its inputs and the immutable model, safe on
// any thread. Poses are in the trunk frame; leg joints stay at zero.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "kinematics/model.hpp"
#include "kinematics/pose.hpp"
#include "kinematics/site_set.hpp"

namespace kinematics {

struct HeadAngles {
  double neck_pitch = 0.0;
  double head_pitch = 0.0;
  double head_yaw = 0.0;
  double head_roll = 0.0;

  bool operator==(const HeadAngles&) const = default;
};

struct LookAt {
  // neck_pitch is the requested one clamped to its range; head_roll is 0.
  HeadAngles angles;
  // The target stays more than 1e-4 rad off the optical axis: a joint limit,
  // no convergence within the iteration budget, or a degenerate step.
  bool clamped = false;
};

struct HeadPoses {
  Pose camera;  // optical frame, as `Head::camera_pose`
  Pose tof;
  std::optional<Pose> head_imu;
};

class Head {
 public:
  // Stops the program with "model has a head_camera site" or "model has the
  // head joints" when the model lacks them; the tof and head IMU sites are
  // optional.
  explicit Head(std::shared_ptr<const Model> model);
  static Head for_embedded_model();

  // Camera optical frame: x to the image's right, y down, z along the sight.
  Pose camera_pose(const HeadAngles& angles) const;
  // The depth sensor's site frame (x along its sight); the camera site's frame
  // when the model has no "tof" site.
  Pose tof_pose(const HeadAngles& angles) const;
  std::optional<Pose> head_imu_pose(const HeadAngles& angles) const;
  // The three above at once, each head joint turned once; allocates nothing.
  HeadPoses poses(const HeadAngles& angles) const;

  // Head pitch and yaw that centre `target` (trunk frame) in the camera image,
  // with the neck held at `neck_pitch` (clamped to its range).
  LookAt look_at(Vec3 target, double neck_pitch) const;

  std::optional<std::size_t> tof_site() const { return tof_site_; }
  std::optional<std::size_t> head_imu_site() const { return head_imu_site_; }
  const Model& model() const { return *model_; }
  std::size_t camera_site() const { return camera_site_; }
  // Joint indices of neck_pitch, head_pitch, head_yaw and head_roll.
  const std::array<std::size_t, 4>& head_joints() const { return head_joints_; }

 private:
  // Head poses use a fixed buffer of angles so that they never allocate.
  static constexpr std::size_t MAX_JOINTS = 32;

  Pose site_pose(std::size_t site, const HeadAngles& angles) const;
  std::array<double, MAX_JOINTS> joint_angles(const HeadAngles& angles) const;

  std::optional<std::size_t> tof_site_;
  std::optional<std::size_t> head_imu_site_;
  std::shared_ptr<const Model> model_;
  std::size_t camera_site_ = 0;
  std::array<std::size_t, 4> head_joints_{};
  // Camera, depth sensor and, when the model has one, head IMU.
  std::optional<SiteSet> head_sites_;
};

// The depth sensor's zone directions in its own frame, row-major: zone 0 looks
// up and to the left, zone 63 down and to the right; 45 degrees each way.
using TofBeams = std::array<Vec3, 64>;

// The head description of the embedded model, built once per process on first
// use (safe against concurrent first callers) and never changed.
struct HeadGeometry {
  Head head;
  TofBeams tof_beams;
  double trunk_height_m = 0.0;

  static const HeadGeometry& for_embedded_model();
};

}  // namespace kinematics
