// The records of the loop's action scaling and start guard.
#include "gaitd/seam/control_records.hpp"

#include <gtest/gtest.h>

namespace gaitd::telemetry {
namespace {

TEST(ControlRecords, GuardFromTheLoopsHoldCheck) {
  control::HoldReadiness check;
  check.ready = true;
  check.reason = "at Home";
  check.consecutive = 3;
  check.home_error_valid = true;
  check.home_error_deg = 1.25;
  // The tilt is marked invalid but still holds 7.0, so the nullopt expected below shows that the
  // flag, not the number, decides whether the guard carries a tilt. The home error is marked valid
  // and comes through unchanged as 1.25.
  check.tilt_valid = false;
  check.tilt_deg = 7.0;
  const HomeStartGuard guard = home_start_guard(check);
  EXPECT_TRUE(guard.ready);
  EXPECT_EQ(guard.reason, "at Home");
  EXPECT_EQ(guard.stable_samples, 3u);
  EXPECT_EQ(guard.max_joint_error_deg, 1.25);
  EXPECT_EQ(guard.tilt_deg, std::nullopt);
  EXPECT_EQ(guard.joint_tolerance_deg, control::HOME_TOLERANCE_DEG);
  EXPECT_EQ(guard.tilt_tolerance_deg, control::TILT_LIMIT_DEG);
}

}  // namespace
}  // namespace gaitd::telemetry
