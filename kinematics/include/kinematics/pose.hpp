#pragma once
// Rigid transforms of the kinematics: metres, radians, unit quaternions
// written (w, x, y, z) and multiplied as Hamilton products. Plain values;
// every function is pure and may run on any thread.
#include <cmath>

namespace kinematics {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  bool operator==(const Vec3&) const = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(double s, Vec3 v) {
  return {s * v.x, s * v.y, s * v.z};
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Quat {
  double w = 1.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  bool operator==(const Quat&) const = default;
};

// Hamilton product: apply b, then a.
inline Quat operator*(Quat a, Quat b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

inline Quat conjugate(Quat q) {
  return {q.w, -q.x, -q.y, -q.z};
}

// R(q)·v for a unit quaternion q.
inline Vec3 rotate(Quat q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = 2.0 * cross(u, v);
  return v + q.w * t + cross(u, t);
}

// The quaternion divided by its length; a length below 1e-12 gives the identity.
inline Quat normalized_or_identity(Quat q) {
  const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (n < 1e-12) return Quat{};
  return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// Rotation by `angle` about the unit `axis`, counter-clockwise seen from its tip.
inline Quat axis_angle(Vec3 axis, double angle) {
  const double s = std::sin(angle / 2.0);
  return {std::cos(angle / 2.0), s * axis.x, s * axis.y, s * axis.z};
}

// Heading of a rotation, radians in (-pi, pi].
inline double yaw_of(Quat q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

struct Pose {
  Quat rotation;
  Vec3 position;

  static Pose identity() { return {}; }

  // position + R(rotation)·point
  Vec3 transform_point(Vec3 point) const { return position + rotate(rotation, point); }

  // This pose followed by `child`, given in this pose's frame.
  Pose then(const Pose& child) const {
    return {rotation * child.rotation, transform_point(child.position)};
  }

  bool operator==(const Pose&) const = default;
};

}  // namespace kinematics
