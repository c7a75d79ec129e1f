// What one tick of the loop on the fake body publishes: the snapshot and the
// same RobotState on the state channel.
#include <gtest/gtest.h>

#include "gaitd/loop/control_loop.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;

TEST(TickSnapshot, OneRecordGoesToTheCellAndTheChannel) {
  zorl::ManualClock clock;
  ManualWaiter waiter(clock);
  auto shared =
      SharedState::create({.read_installed_set = [] { return std::nullopt; }}, clock).value();
  Intents intents(clock);
  zorl_control::io::FakeBody body;
  LoopInputs in{gaitd_params::Params::defaults(), *shared, intents, 20ms, "", {}, clock, waiter};
  in.system_root = "/nonexistent/system-root";
  ControlLoop<zorl_control::io::FakeBody> loop(std::move(in), body);
  ASSERT_TRUE(loop.start());
  auto states = shared->state_tx.subscribe();
  intents.set_velocity(0.2, 0.0, 0.1);
  intents.set_head(0.1, 0.2, 0.3, 0.4);
  loop.tick();
  loop.tick();

  const auto snap = shared->snapshot.load();
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->published_cycle, 2u);
  EXPECT_EQ(shared->cycles.load(), 2u);
  std::vector<std::shared_ptr<const rpc::RobotState>> sent;
  for (auto got = states.try_recv(); got.status == zorl::RecvStatus::message;
       got = states.try_recv()) {
    sent.push_back((*got.message)->state());
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back(), snap->state);

  const rpc::RobotState& state = *snap->state;
  EXPECT_EQ(state.policy, "held");
  EXPECT_EQ(state.move.requested, (rpc::Vec3{0.2, 0.0, 0.1}));
  EXPECT_TRUE(state.move.limited_by.empty());
  EXPECT_EQ(state.head, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(state.joints.size(), 15u);
  EXPECT_EQ(state.targets.size(), 15u);
  EXPECT_EQ(state.safety.gain, std::optional<std::uint16_t>(200));
  EXPECT_FALSE(state.safety.fallen);
  EXPECT_TRUE(state.imu.has_value());
  EXPECT_GT(state.t, 0.0);
  // The fake body has no native bus: no sample word, no control status.
  EXPECT_TRUE(snap->loop.sample.has_value());
  EXPECT_FALSE(snap->loop.sample_word.has_value());
  EXPECT_FALSE(snap->loop.native_bus.has_value());
  // Nobody listens to the raw stream.
  EXPECT_FALSE(shared->raw_wake->try_take());
}

}  // namespace
}  // namespace gaitd::control
