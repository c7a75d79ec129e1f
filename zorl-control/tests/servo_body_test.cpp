/*
 * Checks that a body type which can hold either of two buses passes its calls on to the one
 * inside, and that home validation depends on whether that bus has calibrated limits. The buses
 * are fakes set up by the state given to their constructor, which is how a test scripts a failing
 * read or effort reporting.
 */
#include "zorl_control/body/servo_body.hpp"

#include <gtest/gtest.h>

#include "feetech_fixtures.hpp"
#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace zorl_control::io {
namespace {

// Two distinguishable buses to stand in the two places of the union.
struct FirstBus : FakeBody {
  using FakeBody::FakeBody;
};
struct SecondBus : FakeBody {
  using FakeBody::FakeBody;
};
using Body = ServoBodyOf<FirstBus, SecondBus>;
static_assert(RobotIo<Body>);

TEST(ServoBody, ForwardsEveryOperationToTheBusItHolds) {
  FakeBodyState effort;
  effort.reports_effort = true;
  // One failure is spent by the first read in the loop body, so the reads after write_targets must
  // succeed on both buses.
  effort.read_failures_left = 1;
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    Body body = first ? Body(FirstBus(FakeBodyState{})) : Body(SecondBus(effort));
    EXPECT_EQ(body.holds_feetech(), first);
    EXPECT_EQ(body.reports_effort(), !first);

    auto read = body.read();
    if (first) {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->positions, FakeBodyState::standing_at_home().positions);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), BusError::simulated());
    }
    Joints targets;
    targets.fill(0.25);
    ASSERT_TRUE(body.write_targets(targets));
    ASSERT_TRUE(body.read());
    EXPECT_EQ(body.read()->positions, targets);
    EXPECT_TRUE(body.reboot_servo(7));
    EXPECT_TRUE(body.set_position_gain(3));
    EXPECT_TRUE(body.set_torque(true));
    EXPECT_TRUE(body.read_slow());
    EXPECT_FALSE(body.feetech_snapshot());
    EXPECT_EQ(body.last_sync_read_trace(), nullptr);
    EXPECT_FALSE(body.status_flags());
    EXPECT_EQ(body.stale_joints(), StaleJoints{});
    EXPECT_TRUE(body.imu_converged());
    EXPECT_EQ(body.imu_stale_counts(), (ImuStaleCounts{0, 0}));
  }
}

// A bus with calibrated limits, as the native one has.
struct CalibratedBus : FakeBody {
  using FakeBody::FakeBody;
  // SecondBus has no such method, and that difference is what the validation test turns on.
  const feetech::FeetechCalibration& calibration() const { return limits; }
  feetech::FeetechCalibration limits = feetech::fixtures::commissioned();
};

TEST(ServoBody, AHomeOutsideTheCalibratedLimitsIsRefusedOnlyWhereThereAreLimits) {
  using Calibrated = ServoBodyOf<CalibratedBus, SecondBus>;
  Joints far_home = deployment::DEFAULT_HOME;
  // One joint out of range is enough: 1.5 exceeds the allowed 1.0 while the other joints stay at
  // home.
  far_home[3] += 1.5;  // the fixture allows a radian either side
  const Calibrated native{CalibratedBus(FakeBodyState{})};
  EXPECT_TRUE(native.validate_home(deployment::DEFAULT_HOME));
  EXPECT_FALSE(native.validate_home(far_home));
  // Same body type and same pose as the refusal above, so the answer must follow from the bus held
  // at run time.
  const Calibrated other{SecondBus(FakeBodyState{})};
  EXPECT_TRUE(other.validate_home(far_home));
}

}  // namespace
}  // namespace zorl_control::io
