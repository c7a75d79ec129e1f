#pragma once
// What the kinematics tests share: the embedded model, and comparisons of
// points and rotations member by member.
#include <gtest/gtest.h>

#include "kinematics/model.hpp"

namespace kinematics {

inline const Model& alpha() { return *embedded_model(); }

inline void expect_near(Vec3 got, Vec3 want, double tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

inline void expect_near(Quat got, Quat want, double tolerance) {
  EXPECT_NEAR(got.w, want.w, tolerance);
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace kinematics
