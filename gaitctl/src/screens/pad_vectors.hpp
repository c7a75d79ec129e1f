#pragma once
// The 3-vectors of the pad's IMU filter, its readout and its 3D model, in
// single precision like the samples and the orientation: the double maths of
// kinematics/pose.hpp rounds otherwise, and would now and then move a pixel
// of the model or a tenth of a degree of the tilt. Pure; any thread.
#include <cmath>

namespace gaitctl::imu_view {

struct Vector3f {
  float x = 0, y = 0, z = 0;
};

inline Vector3f cross(Vector3f a, Vector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(Vector3f v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace gaitctl::imu_view
