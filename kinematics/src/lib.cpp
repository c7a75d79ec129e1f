/*
 * Computes poses in the root body's frame from a list of joint angles, and owns the built-in robot
 * description they are usually computed on. The all-bodies form makes one pass in body order and
 * builds each pose on its parent's, while the single-site form walks only the chain that leads to
 * that site. Both compose a fixed transform first and then apply the hinge with turned(), so they
 * agree on the same angles. The built-in model is parsed on first use and then shared as a
 * constant. Wrong span lengths and bad site indices end the program through stop(), while unknown
 * names give an empty optional.
 */
#include <fmt/core.h>

#include <algorithm>

#include "joint_turn.hpp"
#include "kinematics/model.hpp"
#include "kinematics/precondition.hpp"

namespace kinematics {
namespace {

// The robot "alpha". Inertial values, the compiler settings, the free joint and
// the site groups are for the simulator; the kinematics reads none of them.
constexpr std::string_view kAlphaMjcf = R"mjcf(
<?xml version="1.0" encoding="utf-8"?>
<mujoco model="quillet">
  <compiler angle="radian" autolimits="true"/>
  <worldbody>
    <body name="trunk_base" pos="0 0 0.12" quat="1 0 0 0">
      <inertial pos="0 0 0" mass="0.32" fullinertia="0.00032 0.00032 0.00032 0 0 0"/>
      <freejoint name="trunk_base_freejoint"/>
      <site name="imu_bno" pos="-0.032 0.0140011 0.0430618" quat="1 0 -0 -0" group="3"/>
      <site name="imu" pos="-0.021 6.53121e-05 -0.0148911" quat="1 -0 0 0" group="3"/>
      <body name="yaw2roll" pos="0.006 0.0175 -0.005" quat="0 -0.707107 -0.707107 -0">
        <inertial pos="0 0 0" mass="0.012" fullinertia="1.2e-05 1.2e-05 1.2e-05 0 0 0"/>
        <joint name="left_hip_yaw" type="hinge" axis="0 0 1" range="-0.4363323129985824 0.5235987755982988"/>
        <body name="hip_l" pos="-0 0.0165 0.0125" quat="0.707107 -0.707107 -0 0">
          <inertial pos="0 0 0" mass="0.028" fullinertia="2.8e-05 2.8e-05 2.8e-05 0 0 0"/>
          <joint name="left_hip_roll" type="hinge" axis="0 0 1" range="-0.3839724354387516 0.38397243543875337"/>
          <body name="left_upper_leg" pos="0.025 0 -0.0185" quat="0.5 -0.5 0.5 -0.5">
            <inertial pos="0 0 0" mass="0.034" fullinertia="3.4e-05 3.4e-05 3.4e-05 0 0 0"/>
            <joint name="left_hip_pitch" type="hinge" axis="0 0 1" range="-1.5707963267949037 1.5707963267948895"/>
            <body name="leg" pos="0.022 0.0357771 -0.004" quat="0 0.707107 0.707107 -0">
              <inertial pos="0 0 0" mass="0.031" fullinertia="3.1e-05 3.1e-05 3.1e-05 0 0 0"/>
              <joint name="left_knee" type="hinge" axis="0 0 1" range="-1.570796326794901 1.5707963267948921"/>
              <body name="ankle_left" pos="-0 0.042 -0.026" quat="0 1 0 -0">
                <inertial pos="0 0 0" mass="0.024" fullinertia="2.4e-05 2.4e-05 2.4e-05 0 0 0"/>
                <joint name="left_ankle" type="hinge" axis="0 0 1" range="-1.5707963267949019 1.5707963267948912"/>
                <site name="left_foot" pos="-0 -0.0237879 -0.0140852" quat="0 -0 0.707107 0.707107" group="3"/>
              </body>
            </body>
          </body>
        </body>
      </body>
      <body name="neck" pos="0.026 0.0145011 0.0324424" quat="0 -0 -0.707107 0.707107">
        <inertial pos="0 0 0" mass="0.022" fullinertia="2.2e-05 2.2e-05 2.2e-05 0 0 0"/>
        <joint name="neck_pitch" type="hinge" axis="0 0 1" range="-1.5707963267948966 1.0471975511965976"/>
        <body name="neck_pitch" pos="0 -0.05 0" quat="0 1 0 0">
          <inertial pos="0 0 0" mass="0.018" fullinertia="1.8e-05 1.8e-05 1.8e-05 0 0 0"/>
          <joint name="head_pitch" type="hinge" axis="0 0 1" range="-1.5707963267948966 1.5707963267948966"/>
          <body name="yaw_roll_motion" pos="-0 0.0186931 -0.0145" quat="0 -0 -0.707107 -0.707107">
            <inertial pos="0 0 0" mass="0.015" fullinertia="1.5e-05 1.5e-05 1.5e-05 0 0 0"/>
            <joint name="head_yaw" type="hinge" axis="0 0 1" range="-2.967059728390364 2.967059728390357"/>
            <body name="bottom_head_shell" pos="-0.0179 0 0.0145" quat="0.707107 -0 -0.707107 0">
              <inertial pos="0 0 0" mass="0.068" fullinertia="6.8e-05 6.8e-05 6.8e-05 0 0 0"/>
              <joint name="head_roll" type="hinge" axis="0 0 1" range="-0.4363323129986037 0.43633231299856107"/>
              <site name="head_camera" pos="0.01175 0 -0.0735" quat="0.707107 0 0.707107 -0" group="3"/>
              <site name="mouth_tip" pos="-0.00829334 0 -0.0777383" quat="0.658004 -0.0201775 0.75239 0.0230718" group="3"/>
              <site name="tof" pos="0.0143 0.0225 -0.0735" quat="0.707107 0 0.707107 -0" group="3"/>
              <site name="head_imu" pos="0.0114823 0.000202447 -0.05126" quat="1 0 0 -0" group="3"/>
            </body>
          </body>
        </body>
      </body>
      <body name="bearing_roll" pos="0.006 -0.0175 -0.005" quat="0 -0.707107 -0.707107 -0">
        <inertial pos="0 0 0" mass="0.012" fullinertia="1.2e-05 1.2e-05 1.2e-05 0 0 0"/>
        <joint name="right_hip_yaw" type="hinge" axis="0 0 1" range="-0.5235987755982988 0.4363323129985824"/>
        <body name="hip_l_2" pos="-0 0.0165 0.0125" quat="0 -0 0.707107 0.707107">
          <inertial pos="0 0 0" mass="0.028" fullinertia="2.8e-05 2.8e-05 2.8e-05 0 0 0"/>
          <joint name="right_hip_roll" type="hinge" axis="0 0 1" range="-0.3839724354387525 0.3839724354387525"/>
          <body name="right_upper_leg" pos="0.025 0 -0.0185" quat="0.5 -0.5 0.5 -0.5">
            <inertial pos="0 0 0" mass="0.034" fullinertia="3.4e-05 3.4e-05 3.4e-05 0 0 0"/>
            <joint name="right_hip_pitch" type="hinge" axis="0 0 1" range="-1.5707963267949 1.570796326794893"/>
            <body name="leg_2" pos="-0.022 0.0357771 -0.004" quat="0 1 -0 -0">
              <inertial pos="0 0 0" mass="0.031" fullinertia="3.1e-05 3.1e-05 3.1e-05 0 0 0"/>
              <joint name="right_knee" type="hinge" axis="0 0 1" range="-1.570796326794901 1.5707963267948921"/>
              <body name="ankle_right" pos="-0.042 -0 -0.026" quat="0 -0.707107 0.707107 0">
                <inertial pos="0 0 0" mass="0.024" fullinertia="2.4e-05 2.4e-05 2.4e-05 0 0 0"/>
                <joint name="right_ankle" type="hinge" axis="0 0 1" range="-1.5707963267949028 1.5707963267948903"/>
                <site name="right_foot" pos="-0 0.0237879 -0.0140852" quat="0 -0 0.707107 -0.707107" group="3"/>
              </body>
            </body>
          </body>
        </body>
      </body>
    </body>
  </worldbody>
</mujoco>
)mjcf";

// A linear scan whose result is the position in the list. With duplicate names the first one wins.
std::optional<std::size_t> find_name(const std::vector<std::string>& names, std::string_view name) {
  const auto it = std::ranges::find(names, name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

// The result is also the joint's slot in the angle span. ModelBuilder numbers hinges as it adds
// their bodies, so for the built-in robot left_hip_yaw is 0, neck_pitch is 5, right_hip_yaw is 9
// and right_ankle is 13.
std::optional<std::size_t> Model::joint_index(std::string_view name) const {
  return find_name(joint_names_, name);
}

// Sites are numbered body by body in body order, the root's own first: imu_bno is 0, imu is 1,
// left_foot is 2 and right_foot, the last, is 7.
std::optional<std::size_t> Model::site_index(std::string_view name) const {
  return find_name(site_names_, name);
}

// Sizes the list to the body count, so only the angle count can still fail the checks in the
// overload that does the work. Use that overload with a kept buffer where allocation matters.
std::vector<Pose> Model::forward_kinematics(std::span<const double> angles) const {
  std::vector<Pose> poses(body_names_.size());
  forward_kinematics(angles, poses);
  return poses;
}

// Fills the caller's buffer, one pose per body, in the order of body_names(). Old contents do not
// matter, because an entry is written before a later body reads it.
void Model::forward_kinematics(std::span<const double> angles, std::span<Pose> poses) const {
  require_equal(angles.size(), num_joints(), "angle slice must cover every joint");
  require_equal(poses.size(), body_names_.size(), "pose slice must cover every body");
  for (std::size_t i = 0; i < poses.size(); ++i) {
    // The parent's entry is already from this pass, since ModelBuilder adds a body before its
    // children and so a parent's index is always the smaller one. The root has no parent and takes
    // its own transform, which the builder sets to the identity.
    Pose pose =
        body_parents_[i] ? poses[*body_parents_[i]].then(body_transforms_[i]) : body_transforms_[i];
    // The turn comes after the fixed transform, so a joint leaves its own body's origin in place
    // and moves only what hangs below it. It must be done before the pose is stored, because
    // children compose with the stored value.
    pose.rotation = turned(pose.rotation, body_joints_[i], angles);
    poses[i] = pose;
  }
}

// Cheaper than posing all bodies when one site is wanted: left_foot needs five body links and its
// own offset, not all fifteen bodies.
Pose Model::site_pose(std::size_t site, std::span<const double> angles) const {
  require_equal(angles.size(), num_joints(), "angle slice must cover every joint");
  if (site >= site_chains_.size()) {
    stop(fmt::format("site index out of bounds: the len is {} but the index is {}",
                     site_chains_.size(), site));
  }
  Pose pose = Pose::identity();
  // Links run from the body just below the root down to the site. The root is left out because its
  // pose is the identity. The last link is the site's own offset and has no joint, so turned()
  // hands its rotation back unchanged.
  for (const ChainLink& link : site_chains_[site]) {
    pose = pose.then(link.local);
    pose.rotation = turned(pose.rotation, link.joint, angles);
  }
  return pose;
}

// Dropping that newline makes the text begin with its XML declaration, which XML allows only at
// the very start. The view points into a string literal, so it stays valid for the whole run.
std::string_view embedded_description() {
  // Starts with the newline after the raw string's opening.
  return kAlphaMjcf.substr(1);
}

// Returns a reference to the one shared pointer. Copy it to share ownership, as SiteSet does.
const std::shared_ptr<const Model>& embedded_model() {
  // A function-local static: one parse even with concurrent first callers.
  static const std::shared_ptr<const Model> model = [] {
    auto parsed = Model::from_mjcf(embedded_description());
    // The text is a constant, so a parse failure cannot be handled by a caller and ends the
    // program. stop() aborts, so the dereference below is reached only with a parsed model.
    if (!parsed) stop(fmt::format("embedded alpha MJCF parses: {}", parsed.error().debug()));
    return std::make_shared<const Model>(std::move(*parsed));
  }();
  return model;
}

}  // namespace kinematics
