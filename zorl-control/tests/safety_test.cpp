/*
 * Feeds hand-made IMU frames to the fall verdict and the limp fall predictor, and checks the mouth
 * target, the gravity norm and the torque switch, all without hardware. Both fall checks keep
 * their state in a struct that the caller passes in on each tick, so the number and order of calls
 * decide the outcome. Time is passed in as well, which makes a debounce a plain count of ticks.
 * Logged events are read through a capture created before the first call.
 */
#include "zorl_control/body/safety.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zorl/log.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace {

using namespace std::chrono_literals;
using zorl_control::io::ImuFrame;
namespace safety = zorl_control::safety;

// No clock is read. At 20 ms per call, a debounce of 200 ms takes ten tilted ticks.
constexpr auto kTick = 20ms;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Upright is z = -1, and z rises towards 0 and above as the body tips over.
ImuFrame gravity(double x, double y, double z, double gyro_x = 0.0, double gyro_y = 0.0) {
  ImuFrame imu;
  imu.gravity = {x, y, z};
  imu.gyro = {gyro_x, gyro_y, 0.0};
  return imu;
}

// Returns every verdict change since the capture began, so a later call repeats the earlier
// events. Level and target are checked on the way.
std::vector<std::string> fall_events(const zorl::log::Capture& capture) {
  std::vector<std::string> events;
  for (const auto& r : capture.with_message("the fall verdict changed")) {
    EXPECT_EQ(r.level, zorl::log::Level::warn);
    EXPECT_EQ(r.target, "zorl_control::safety");
    events.push_back(*r.field("fallen") + " " + *r.field("gravity_z"));
  }
  return events;
}

TEST(FallVerdict, ShortTiltIsForgottenWithoutAnEvent) {
  zorl::log::Capture capture;
  safety::FallVerdict verdict(-0.5, 200);
  // Since -0.45 lies above the -0.5 threshold, each tick counts as tilted. Nine ticks give 180 ms,
  // one short of the debounce.
  for (int i = 0; i < 9; ++i)
    safety::update_fall_verdict(verdict, true, gravity(0, 0, -0.45), kTick);
  EXPECT_FALSE(verdict.fallen);
  EXPECT_EQ(verdict.accumulated, 180ms);
  // A single upright tick drops the whole accumulated time instead of counting it down.
  safety::update_fall_verdict(verdict, true, gravity(0, 0, -1.0), kTick);
  EXPECT_FALSE(verdict.fallen);
  EXPECT_EQ(verdict.accumulated, 0ms);
  EXPECT_TRUE(fall_events(capture).empty());
}

TEST(FallVerdict, HeldTiltFallsOnceAndUprightClearsOnce) {
  zorl::log::Capture capture;
  safety::FallVerdict verdict(-0.5, 200);
  for (int i = 0; i < 9; ++i)
    safety::update_fall_verdict(verdict, true, gravity(0, 0, -0.3), kTick);
  EXPECT_FALSE(verdict.fallen);
  EXPECT_TRUE(fall_events(capture).empty());
  // The tenth tick reaches exactly 200 ms, and reaching the debounce is enough.
  safety::update_fall_verdict(verdict, true, gravity(0, 0, -0.3), kTick);
  EXPECT_TRUE(verdict.fallen);
  // Further tilted ticks log nothing, and the event keeps the -0.3 of the tick that changed the
  // verdict.
  for (int i = 0; i < 20; ++i)
    safety::update_fall_verdict(verdict, true, gravity(0, 0, 0.2), kTick);
  EXPECT_EQ(fall_events(capture), (std::vector<std::string>{"true -0.3"}));
  // Clearing has no debounce: the first upright tick does it, and the second adds no event.
  safety::update_fall_verdict(verdict, true, gravity(0, 0, -0.9), kTick);
  safety::update_fall_verdict(verdict, true, gravity(0, 0, -0.9), kTick);
  EXPECT_FALSE(verdict.fallen);
  EXPECT_EQ(fall_events(capture), (std::vector<std::string>{"true -0.3", "false -0.9"}));
}

TEST(FallVerdict, WaitsForTheImuAndTreatsNonFiniteAsUpright) {
  zorl::log::Capture capture;
  safety::FallVerdict verdict(-0.5, 50);
  safety::update_fall_verdict(verdict, true, gravity(0, 0, 0.0), kTick);
  // Not ready: the tilt neither counts nor resets.
  safety::update_fall_verdict(verdict, false, gravity(0, 0, 0.0), kTick);
  // Even an upright frame is ignored while the IMU is not ready, so the 20 ms from the first tick
  // remain.
  safety::update_fall_verdict(verdict, false, gravity(0, 0, -1.0), kTick);
  EXPECT_EQ(verdict.accumulated, 20ms);
  // This makes 40 ms, still under 50. The next ready tick makes 60 and trips the verdict.
  safety::update_fall_verdict(verdict, true, gravity(0, 0, 0.0), kTick);
  EXPECT_FALSE(verdict.fallen);
  // A debounce that is not a whole number of ticks is reached on the next one.
  safety::update_fall_verdict(verdict, true, gravity(0, 0, 0.0), kTick);
  EXPECT_TRUE(verdict.fallen);
  // NaN counts as upright, so it clears a standing verdict at once and logs the change like any
  // other.
  safety::update_fall_verdict(verdict, true, gravity(0, 0, kNaN), kTick);
  EXPECT_FALSE(verdict.fallen);
  EXPECT_EQ(verdict.accumulated, 0ms);
  EXPECT_EQ(fall_events(capture), (std::vector<std::string>{"true 0", "false nan"}));
}

// The arguments are the tilt limit, the gravity z that counts as fallen, the look-ahead of 300 ms
// and the debounce of 60 ms. A prediction therefore needs three falling ticks in a row. It is
// given once, and a tick that foresees no fall arms the predictor again.
TEST(LimpFallPredictor, AnswersOncePerEpisodeAndReArmsOnARecoveringTick) {
  safety::LimpFallPredictor predictor(-0.9, -0.5, 300, 60);
  // Tilted past -0.9 and rotating further: -0.8 + (4 * 0.3) * 0.3 s = -0.44.
  const ImuFrame falling = gravity(0.3, 0.0, -0.8, 0.0, 4.0);
  struct Tick {
    ImuFrame imu;
    bool predicted;
  };
  const ImuFrame recovering = gravity(0.3, 0.0, -0.8, 0.0, -4.0);  // r > 0
  const ImuFrame still = gravity(0.3, 0.0, -0.8);                  // r = 0
  const ImuFrame upright = gravity(0.0, 0.0, -1.0, 0.0, 4.0);      // z below tilt
  // Still rotating towards a fall, but -0.8 + (2 * 0.3) * 0.3 s = -0.62 stays below -0.5.
  const ImuFrame slow = gravity(0.3, 0.0, -0.8, 0.0, 2.0);         // foresees -0.62
  const ImuFrame broken = gravity(0.3, 0.0, kNaN, 0.0, 4.0);
  // After the first answer on tick 2, three more falling ticks stay silent. Then each kind of
  // harmless frame, including the one with NaN, is followed by three falling ticks, and only the
  // third answers. An earlier answer would mean that the accumulated time had survived, and none
  // at all that the predictor had not been armed again.
  const std::vector<Tick> ticks = {
      {falling, false},    {falling, false}, {falling, true},  {falling, false}, {falling, false},
      {falling, false},    {still, false},   {falling, false}, {falling, false}, {falling, true},
      {recovering, false}, {falling, false}, {falling, false}, {falling, true},  {upright, false},
      {falling, false},    {falling, false}, {falling, true},  {slow, false},    {falling, false},
      {falling, false},    {falling, true},  {broken, false},  {falling, false}, {falling, false},
      {falling, true},
  };
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(safety::predict_fall(predictor, ticks[i].imu, kTick), ticks[i].predicted)
        << "tick " << i;
  }
}

TEST(LimpFallPredictor, WaitingForTheDebounceDoesNotReArm) {
  safety::LimpFallPredictor predictor(-0.9, -0.5, 300, 60);
  const ImuFrame falling = gravity(0.3, 0.0, -0.8, 0.0, 4.0);
  for (int i = 0; i < 3; ++i) safety::predict_fall(predictor, falling, kTick);
  EXPECT_TRUE(predictor.fired);
  EXPECT_EQ(predictor.accumulated, 60ms);
  // The time keeps growing past the debounce to 80 ms, so it is the fired flag that holds back a
  // second answer.
  EXPECT_FALSE(safety::predict_fall(predictor, falling, kTick));
  EXPECT_EQ(predictor.accumulated, 80ms);
}

TEST(MouthTarget, ClampsTheOpeningAndClosesOnNonFinite) {
  struct Case {
    double opening;
    double target;
  };
  // Openings run from 0 to 1 between the two end targets, and 0.5 gives -0.0873 + 0.6109 / 2 =
  // 0.2182. Positive infinity closes the mouth instead of clamping to fully open, so finiteness
  // has to be tested before the clamp.
  const Case cases[] = {
      {2.0, 0.5235987755982988},     {1.0, 0.5235987755982988},
      {0.0, -0.08726646259971647},   {-1.0, -0.08726646259971647},
      {kNaN, -0.08726646259971647},  {kInf, -0.08726646259971647},
      {-kInf, -0.08726646259971647}, {0.5, -0.08726646259971647 + 0.6108652381980153 / 2},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(safety::mouth_target_from_opening(c.opening), c.target) << c.opening;
  }
  // EXPECT_DOUBLE_EQ allows a few units of rounding. The two ends must match to the last bit.
  EXPECT_EQ(safety::mouth_target_from_opening(2.0), 0.5235987755982988);
  EXPECT_EQ(safety::mouth_target_from_opening(kNaN), -0.08726646259971647);
}

TEST(GravityNorm, IsTheVectorLength) {
  EXPECT_EQ(zorl_control::imu::gravity_norm(gravity(0, 0, -1)), 1.0);
  EXPECT_EQ(zorl_control::imu::gravity_norm(gravity(3, 4, 0)), 5.0);
  EXPECT_DOUBLE_EQ(zorl_control::imu::gravity_norm(gravity(0.2, -0.2, -0.4)), std::sqrt(0.24));
  // NaN in one component must show in the result and not be dropped.
  EXPECT_TRUE(std::isnan(zorl_control::imu::gravity_norm(gravity(0, kNaN, -1))));
}

// A fake body whose torque switch the bus refuses.
struct RefusingBody : zorl_control::io::FakeBody {
  // Fails without touching the state inherited from the fake body.
  zorl_control::io::BusResult<void> set_torque(bool) {
    return zorl_control::io::bus_failure("torque refused");
  }
};

TEST(SwitchTorque, LogsBeforeTheAttemptAndHandsBackTheBodysResult) {
  zorl::log::Capture capture;
  zorl_control::io::FakeBody body;
  EXPECT_TRUE(safety::switch_torque(body, true).has_value());
  EXPECT_EQ(body.state.torque, true);
  EXPECT_EQ(body.state.torque_switches, 1u);
  RefusingBody refusing;
  // The failure comes back to the caller unchanged, so deciding what to do about it stays there.
  const auto refused = safety::switch_torque(refusing, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), zorl_control::io::BusError::bus("torque refused"));
  const auto events = capture.with_message("torque");
  // Two events for one successful switch: the refused attempt was logged too, which is only
  // possible if the line does not wait for success.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, zorl::log::Level::warn);
  EXPECT_EQ(events[0].target, "zorl_control::safety");
  EXPECT_EQ(events[0].field("on"), "true");
  EXPECT_EQ(events[1].field("on"), "false");
}

}  // namespace
