/*
 * Follows the decision whether the robot may enter hold, from the body's status word to the text
 * of a refusal. The status word becomes readiness bits; the bits and a sensor frame go through
 * check_hold_ready, which measures home error and tilt and counts good checks in a streak the
 * caller keeps. hold_refusal turns an outdated or failed result into a message, and StartCheck
 * runs the check on each tick but refuses only at the start of an enabled episode. Times are
 * offsets from one fixed instant, so gaps and ages are exact.
 */
#include "gaitd/seam/hold_readiness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gaitd/loop/motion/start_check.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using zorl_control::io::Joints;
using zorl_control::io::SensorFrame;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Frames hold joint positions in radians while limits and results are in degrees; the divisor is
// 180/π.
constexpr double RAD_PER_DEG = 1.0 / 57.29577951308232;
// Every condition met. Tests clear one group at a time with & ~, so a failure has a single cause.
constexpr std::uint32_t ALL_BITS =
    READY_DRIVING_ALLOWED | READY_JOINTS_FRESH | READY_IMU | READY_TORQUE_MASK;
// Fixed and well away from a default Instant, so a checked_at that was never filled in cannot pass
// as this time.
const zorl::Instant READINESS_T0 = zorl::Instant{} + 100s;

// Sets only the positions. Cases that expect a ready result without touching the IMU rely on the
// default gravity being upright and of usable length.
SensorFrame at_home() {
  SensorFrame frame;
  frame.positions = zorl_control::deployment::home_pose();
  return frame;
}

TEST(HoldReadiness, FirstFailingConditionGivesTheReason) {
  struct Case {
    const char* name;
    std::uint32_t bits;
    std::function<void(SensorFrame&)> change;
    std::string reason;
  };
  const auto nothing = [](SensorFrame&) {};
  const std::vector<Case> cases = {
      {"not homed", ALL_BITS & ~READY_DRIVING_ALLOWED, nothing,
       "尚未完成回 HOME，或正在卸力 / 关机"},
      {"feedback", ALL_BITS & ~READY_JOINTS_FRESH, nothing, "舵机反馈不完整或不新鲜"},
      {"imu", ALL_BITS & ~READY_IMU, nothing, "IMU 安装方向未确认或姿态尚未就绪"},
      {"torque", ALL_BITS & ~READY_TORQUE_MASK, nothing, "尚未确认所有关节已上力"},
      {"torque in one bit", READY_DRIVING_ALLOWED | READY_JOINTS_FRESH | READY_IMU | (1u << 31),
       nothing, "实际 HOME 且机身直立"},
      {"5.1 degrees off", ALL_BITS, [](SensorFrame& f) { f.positions[3] += 5.1 * RAD_PER_DEG; },
       "关节实际位置尚未到 HOME（允许误差 5°）"},
      {"4.9 degrees off", ALL_BITS, [](SensorFrame& f) { f.positions[3] -= 4.9 * RAD_PER_DEG; },
       "实际 HOME 且机身直立"},
      {"the mouth never counts", ALL_BITS, [](SensorFrame& f) { f.positions[9] += 1.0; },
       "实际 HOME 且机身直立"},
      {"a position not finite", ALL_BITS, [](SensorFrame& f) { f.positions[0] = NaN; },
       "关节实际位置尚未到 HOME（允许误差 5°）"},
      {"gravity of length 0.4", ALL_BITS,
       [](SensorFrame& f) {
         // Points straight down, so the angle is fine and only the length fails: 0.4 squared is
         // 0.16, below the 0.25 limit.
         f.imu.gravity = {0, 0, -0.4};
       },
       "机身未直立（倾斜超过 10° 或 IMU 无效）"},
      {"tilted 11 degrees", ALL_BITS,
       [](SensorFrame& f) {
         const double a = 11.0 * RAD_PER_DEG;
         // About (0.19, 0, -0.98), which still has length 1, so the sample is usable and the 11°
         // angle alone breaks the 10° limit.
         f.imu.gravity = {std::sin(a), 0.0, -std::cos(a)};
       },
       "机身未直立（倾斜超过 10° 或 IMU 无效）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame and streak for each case keep one case's change or count from helping the next.
    SensorFrame frame = at_home();
    c.change(frame);
    // Three checks 20 ms apart: a passing case ends ready.
    HoldStreak streak;
    HoldReadiness got;
    // Three rounds are the fewest that can end ready; a single check would give a passing case the
    // "still confirming" reason instead.
    for (int i = 0; i < 3; ++i) {
      got = homing::check_hold_ready(streak, READINESS_T0 + i * 20ms, &frame,
                                     zorl_control::deployment::home_pose(), c.bits);
    }
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.ready, c.reason == "实际 HOME 且机身直立");
    // The result carries the time of its own check, here the third one, and hold_refusal later
    // measures its age from that.
    EXPECT_EQ(got.checked_at, READINESS_T0 + 40ms);
    EXPECT_EQ(got.home_tolerance_deg, 5.0);
    EXPECT_EQ(got.tilt_limit_deg, 10.0);
  }
}

TEST(HoldReadiness, MeasuresHomeErrorAndTilt) {
  SensorFrame frame = at_home();
  // One joint is moved by 2° and the rest stay at home, so the reported error must be that 2°. The
  // comparison allows a tiny difference because the value is converted to radians and back.
  frame.positions[12] += 2.0 * RAD_PER_DEG;
  frame.imu.gravity = {0.0, 0.0, -1.0};
  HoldStreak streak;
  auto got =
      homing::check_hold_ready(streak, READINESS_T0, &frame, zorl_control::deployment::home_pose(), ALL_BITS);
  EXPECT_TRUE(got.home_error_valid);
  EXPECT_NEAR(got.home_error_deg, 2.0, 1e-9);
  EXPECT_TRUE(got.tilt_valid);
  EXPECT_NEAR(got.tilt_deg, 0.0, 1e-9);
  EXPECT_TRUE(got.usable);

  frame.imu.gravity = {0.0, 0.0, -0.4};
  got =
      homing::check_hold_ready(streak, READINESS_T0, &frame, zorl_control::deployment::home_pose(), ALL_BITS);
  // Too short a gravity gives no tilt at all, rather than a tilt of 0 that would look upright.
  EXPECT_FALSE(got.tilt_valid);
  EXPECT_FALSE(got.usable) << "a gravity this short is no usable sample";
}

TEST(HoldReadiness, StreakNeedsThreeChecksAtMost80MsApart) {
  const SensorFrame frame = at_home();
  const Joints home = zorl_control::deployment::home_pose();
  HoldStreak streak;
  std::vector<std::pair<int, bool>> got;
  // 0, 20, 40 ms: ready; 150 ms (a 90 ms gap): the count starts again.
  for (auto at : {0ms, 20ms, 40ms, 60ms, 150ms, 230ms}) {
    const auto r = homing::check_hold_ready(streak, READINESS_T0 + at, &frame, home, ALL_BITS);
    got.emplace_back(r.consecutive, r.ready);
  }
  // The count stops at 3 on the fourth check. From 60 to 150 ms the gap is 90 ms and the count
  // restarts at 1; from 150 to 230 ms it is exactly 80 ms, which still counts, so the limit is
  // inclusive.
  const std::vector<std::pair<int, bool>> want = {{1, false}, {2, false}, {3, true},
                                                  {3, true},  {1, false}, {2, false}};
  EXPECT_EQ(got, want);
  // The gap since 230 ms is 170 ms, so this good check is number one again. Nothing failed, so the
  // reason says that confirmation is under way.
  const auto confirming = homing::check_hold_ready(streak, READINESS_T0 + 400ms, &frame, home, ALL_BITS);
  EXPECT_EQ(confirming.reason, "正在确认实际 HOME 和直立姿态（连续 3 帧）");

  // A failed check resets the streak.
  homing::check_hold_ready(streak, READINESS_T0 + 420ms, &frame, home, ALL_BITS & ~READY_IMU);
  EXPECT_EQ(streak.count, 0);
  // The time is cleared with the count, so the next good check starts a new streak instead of
  // being measured against an old one.
  EXPECT_FALSE(streak.last_check);
}

TEST(HoldReadiness, NoSampleDependsOnTheDrivingBit) {
  // Starts with two good checks, one short of ready, so the reset to 0 by a missing frame is
  // visible.
  HoldStreak streak{READINESS_T0, 2};
  const Joints home = zorl_control::deployment::home_pose();
  auto got = homing::check_hold_ready(streak, READINESS_T0, nullptr, home, ALL_BITS);
  EXPECT_EQ(got.reason, "舵机反馈不完整或不新鲜");
  EXPECT_FALSE(got.home_error_valid);
  EXPECT_FALSE(got.tilt_valid);
  EXPECT_EQ(streak.count, 0);
  // With no driving bit the reason is about homing, even though the frame is missing too: the
  // driving condition comes before the feedback one.
  got = homing::check_hold_ready(streak, READINESS_T0, nullptr, home, 0);
  EXPECT_EQ(got.reason, "尚未完成回 HOME，或正在卸力 / 关机");
}

TEST(HoldRefusal, OutdatedReadyOrTheReason) {
  HoldReadiness ready;
  ready.ready = true;
  ready.checked_at = READINESS_T0;
  // A ready result may be 80 ms old; at 100 ms it is refused although its ready flag is still set.
  // The caller must therefore pass the current time, not trust the flag alone.
  EXPECT_EQ(homing::hold_refusal(ready, READINESS_T0 + 80ms), std::nullopt);
  EXPECT_EQ(homing::hold_refusal(ready, READINESS_T0 + 100ms),
            "不能进入保持：HOME / IMU 反馈已过期，请回 HOME 后重新按键");
  EXPECT_EQ(homing::hold_refusal(ready, READINESS_T0 + 2s),
            "不能进入保持：HOME / IMU 反馈已过期，请回 HOME 后重新按键");
  HoldReadiness tilted;
  tilted.checked_at = READINESS_T0;
  tilted.reason = "机身未直立（倾斜超过 10° 或 IMU 无效）";
  // A result that is not ready puts its own reason inside the refusal, so the operator sees what
  // to correct.
  EXPECT_EQ(homing::hold_refusal(tilted, READINESS_T0),
            "不能进入保持：机身未直立（倾斜超过 10° 或 IMU 无效）；请回 HOME、扶正后重新按键");
}

TEST(UsableSample, FlagsFiniteValuesAndGravityLength) {
  struct Case {
    const char* name;
    bool a, b;
    std::function<void(SensorFrame&)> change;
    bool usable;
  };
  const auto nothing = [](SensorFrame&) {};
  const std::vector<Case> cases = {
      {"good", true, true, nothing, true},
      {"flag a clear", false, true, nothing, false},
      {"flag b clear", true, false, nothing, false},
      {"velocity NaN", true, true, [](SensorFrame& f) { f.velocities[4] = NaN; }, false},
      {"gyro infinite", true, true,
       [](SensorFrame& f) { f.imu.gyro[1] = std::numeric_limits<double>::infinity(); }, false},
      {"gravity squared 0.25", true, true,
       [](SensorFrame& f) {
         // 0.5 squared is exactly 0.25 and is refused, as is 1.5 squared, 2.25: both limits are
         // exclusive. These values are exact in binary, so rounding cannot move them off the
         // limit.
         f.imu.gravity = {0, 0, -0.5};
       },
       false},
      {"gravity squared 2.25", true, true,
       [](SensorFrame& f) {
         f.imu.gravity = {0, 0, -1.5};
       },
       false},
      {"gravity squared 2.24", true, true,
       [](SensorFrame& f) {
         // Just inside the upper limit; the rounding of the square root is far smaller than the
         // 0.01 left.
         f.imu.gravity = {0, 0, -std::sqrt(2.24)};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SensorFrame frame = at_home();
    c.change(frame);
    EXPECT_EQ(sample::is_usable(&frame, c.a, c.b), c.usable);
  }
  // A missing frame is unusable even with both flags set.
  EXPECT_FALSE(sample::is_usable(nullptr, true, true));
}

TEST(ReadinessBits, OnlyTheDrivingBitWithoutAStatusWord) {
  using zorl_control::io::BodyStatus;
  // The caller's IMU answer is true here but adds no bit: without a status word nothing about the
  // body is known.
  EXPECT_EQ(readiness_bits(true, std::nullopt, true), READY_DRIVING_ALLOWED);
  EXPECT_EQ(readiness_bits(false, std::nullopt, true), 0u);
  // Filled by position; the one false value is joint_stale, where false is the good state.
  const BodyStatus good{true, true, true, false, true};
  EXPECT_EQ(readiness_bits(true, good, true), ALL_BITS);
  EXPECT_EQ(readiness_bits(true, good, false), ALL_BITS & ~READY_IMU)
      << "the body's own IMU answer counts too";
  BodyStatus stale = good;
  stale.joint_stale = true;
  // Stale joints cost the torque bits as well as the freshness bit, since only driving and IMU
  // remain.
  EXPECT_EQ(readiness_bits(true, stale, true), READY_DRIVING_ALLOWED | READY_IMU);
  BodyStatus unknown_torque = good;
  unknown_torque.torque = std::nullopt;
  // Unknown torque counts as not confirmed, and the other bits stay.
  EXPECT_EQ(readiness_bits(true, unknown_torque, true), ALL_BITS & ~READY_TORQUE_MASK);
}

TEST(StartCheck, AsksOncePerEpisode) {
  const SensorFrame frame = at_home();
  StartCheck check;
  auto tick = [&](int i, bool enabled, std::uint64_t generation, std::uint32_t bits = ALL_BITS,
                  bool recovery = false) {
    // Ticks are 20 ms apart, well within the streak's 80 ms, and share one StartCheck, so the
    // calls below depend on their order.
    return check.run({READINESS_T0 + i * 20ms, &frame, bits, enabled, generation, recovery});
  };
  // Homed and still, the policy off: the streak builds, nothing is refused.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(i, false, 0), std::nullopt);
  EXPECT_TRUE(check.readiness().ready);
  // Enabled while ready: passes, and later bad ticks of the episode pass too.
  EXPECT_EQ(tick(3, true, 1), std::nullopt);
  // Generation 1 was already asked and passed, so losing the IMU now does not refuse it. The check
  // itself still runs, which is why readiness turns false on the next line.
  EXPECT_EQ(tick(4, true, 1, ALL_BITS & ~READY_IMU), std::nullopt);
  EXPECT_FALSE(check.readiness().ready);
  // A new episode with the IMU not ready is refused with the reason.
  EXPECT_EQ(tick(5, false, 2), std::nullopt);
  // Generation 3 is a new episode, so the question is asked again and the failed IMU bit becomes
  // the refusal.
  EXPECT_EQ(tick(6, true, 3, ALL_BITS & ~READY_IMU),
            "不能进入保持：IMU 安装方向未确认或姿态尚未就绪；请回 HOME、扶正后重新按键");
  // Manual recovery: nothing is refused.
  EXPECT_EQ(tick(7, true, 5, 0, true), std::nullopt);
  // Recovery used up the question for generation 5, so ending recovery within the same generation
  // does not bring a late refusal.
  EXPECT_EQ(tick(8, true, 5, 0), std::nullopt) << "the episode was marked done";
}

}  // namespace
}  // namespace gaitd::control
