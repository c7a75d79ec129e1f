#pragma once
// A hinge turning a body's frame about its own origin: only the rotation
// changes. Shared by every form of the forward kinematics.
#include <span>

#include "kinematics/model.hpp"
#include "kinematics/pose.hpp"

namespace kinematics {

// rotation ⊗ axis_angle(joint.axis, angle), with the zero terms of the usual
// z axis left out: the same products and sums in the same order, so the
// result is the general product's.
inline Quat turned(Quat rotation, const BodyJoint& joint, std::span<const double> angles) {
  if (!joint.present) return rotation;
  const double angle = angles[joint.joint];
  if (joint.axis.x == 0.0 && joint.axis.y == 0.0 && joint.axis.z == 1.0) {
    const double c = std::cos(angle / 2.0);
    const double s = std::sin(angle / 2.0);
    const Quat& a = rotation;
    return {a.w * c - a.z * s, a.x * c + a.y * s, a.y * c - a.x * s, a.w * s + a.z * c};
  }
  return rotation * axis_angle(joint.axis, angle);
}

}  // namespace kinematics
