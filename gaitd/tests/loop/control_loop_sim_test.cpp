// The loop over the simulated body, against a simulator on the loopback
// interface: what differs from the other bodies comes from the body's answers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "gaitd/loop/control_loop.hpp"
#include "odometry/odometry.hpp"
#include "testing/sim_peer.hpp"
#include "testing/temp_folder.hpp"
#include "walk_model_fixture.hpp"
#include "zorl_control/body/sim/sim_body.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using zorl_control::sim::SimBody;

// Has to match the loop's wording exactly. The tests here check that this line is absent, so with
// a different wording they would pass without testing anything.
const char* const CONVERGING =
    "IMU converging (keep the robot still) — the policy starts when it is ready";
const char* const REFUSED = "Z17 policy start refused before inference";

// Steps the clock to each deadline and lets a test act on every wait.
class SteppingWaiter final : public Waiter {
 public:
  explicit SteppingWaiter(zorl::ManualClock& clock) : clock_(clock) {}
  // Takes no real time: the clock jumps to the deadline, or stays put if that has passed, so time
  // does not run backwards. The count goes up before the callback, which therefore sees 1 on the
  // first wait.
  void sleep_until(zorl::Instant deadline) override {
    if (clock_.now() < deadline) clock_.set(deadline);
    ++waits;
    if (on_wait) on_wait(waits);
  }
  std::function<void(int)> on_wait;
  int waits = 0;

 private:
  zorl::ManualClock& clock_;
};

struct SimRig {
  // Runs after the members are built, so it adjusts default parameters. The simulator rests at
  // Home, which is thus the pose a loop finds at start-up.
  SimRig() {
    peer.set_positions(zorl_control::deployment::home_pose());
    params.policy.enabled = false;
    params.policy.walk = "/nonexistent/walk.onnx";
    params.bus.protocol = gaitd_params::BusProtocol::dynamixel;
  }

  // Tests change params before calling this. The loop works with the rig's own members, so the rig
  // has to outlive it.
  ControlLoop<SimBody> loop() {
    LoopInputs in{
        params, shared, intents, 20ms, "", {}, clock, waiter, [] { return std::nullopt; }};
    in.system_root = "/nonexistent/system-root";
    return ControlLoop<SimBody>(std::move(in), body);
  }

  rpc::RobotState state() const { return *shared.snapshot.load()->state; }

  // Declaration order is initialisation order: the body needs the peer's address, the waiter,
  // shared state and intents need the clock, and the reference to the shared state needs its
  // owner.
  testing::SimPeer peer;
  zorl::ManualClock clock;
  SteppingWaiter waiter{clock};
  std::shared_ptr<SharedState> shared_owner = [this] {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    return SharedState::create(std::move(inputs), clock).value();
  }();
  SharedState& shared = *shared_owner;
  Intents intents{clock};
  SimBody body{peer.addr()};
  gaitd_params::Params params = gaitd_params::Params::defaults();
};

TEST(SimLoop, FirstGoodReadEndsTheWaitAndTicksDriveTheSimulator) {
  for (auto protocol : {gaitd_params::BusProtocol::dynamixel, gaitd_params::BusProtocol::feetech}) {
    SimRig rig;
    rig.params.bus.protocol = protocol;
    zorl::log::Capture capture;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    // With this body, start-up reports neither that it waits for fresh joint feedback nor that the
    // feedback became valid, whichever protocol is set.
    for (const auto& line : capture.with_message("startup status")) {
      EXPECT_FALSE(line.field("detail")->starts_with("关节反馈已有效")) << *line.field("detail");
      EXPECT_NE(*line.field("detail"), "等待全部关节的新鲜反馈；未发送目标");
    }
    EXPECT_EQ(rig.peer.ops(), (std::vector<std::string>{"hello", "read"}));
    loop.tick();
    loop.tick();
    // The list runs on from the connection: the first tick reads, sends the gain and writes, the
    // second reads and writes, so the gain goes out once.
    EXPECT_EQ(rig.peer.ops(), (std::vector<std::string>{"hello", "read", "read", "gain", "write",
                                                        "read", "write"}));
    EXPECT_EQ(rig.peer.connections(), 1u);
    EXPECT_EQ(rig.peer.positions(), loop.hold_pose());
    const auto state = rig.state();
    EXPECT_EQ(state.velocities.size(), 15u) << "the simulator always reports velocities";
    EXPECT_TRUE(state.currents_ma.empty()) << "no currents in its replies";
    // Live sensors are demanded with feetech; with dynamixel the second operand makes the check
    // pass either way.
    EXPECT_TRUE(rig.shared.sensors_live.load() || protocol == gaitd_params::BusProtocol::dynamixel);
    const auto bus = rig.shared.bus_report.load();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->as_object().find("phase")->as_string(), "control") << "stays published";
  }
}

TEST(SimLoop, CurrentsArePublishedWhileTheSimulatorSendsThem) {
  SimRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  EXPECT_TRUE(rig.state().currents_ma.empty());
  std::array<double, 15> currents{};
  currents[2] = 120.0;
  rig.peer.set_currents(currents);
  loop.tick();
  const auto state = rig.state();
  ASSERT_EQ(state.currents_ma.size(), 15u);
  EXPECT_EQ(state.currents_ma[2], 120.0);
}

TEST(SimLoop, WaitsForASimulatorThatIsNotThereYet) {
  SimRig rig;
  rig.peer.stop_listening();
  // start() does not return while the simulator is away, so the test acts from inside its waits:
  // the third one opens the port again.
  rig.waiter.on_wait = [&](int waits) {
    if (waits == 3) rig.peer.listen_again();
  };
  zorl::log::Capture capture;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const auto waiting =
      capture.with_message("no answer from the motor bus; waiting, not commanding anything");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(*waiting[0].field("error"), "serial port " + rig.peer.addr() + ": Connection refused");
  EXPECT_EQ(
      capture.with_message("the motor bus answered; holding the pose found at startup").size(), 1u);
  EXPECT_EQ(capture.with_message("no simulated body; retrying every tick until it answers").size(),
            1u);
  EXPECT_EQ(rig.peer.connections(), 1u);
  EXPECT_EQ(loop.hold_pose(), zorl_control::deployment::home_pose());
}

TEST(SimLoop, SimulatorStoppedWhileRunningCoastsThenHoldsAndCarriesOn) {
  SimRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  rig.peer.stop_listening();
  zorl::log::Capture capture;
  std::vector<bool> with_sample;
  for (int i = 0; i < 5; ++i) {
    loop.tick();
    with_sample.push_back(rig.shared.snapshot.load()->loop.sample.has_value());
  }
  // Three failed ticks still publish a sample, which is the coasting; the fourth and fifth have
  // none.
  EXPECT_EQ(with_sample, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_FALSE(capture.with_message("bus read failed").empty());
  EXPECT_FALSE(capture.with_message("bus write failed").empty());
  // Reads and writes both fail, yet five ticks count as 5 errors: the count goes by ticks.
  EXPECT_EQ(rig.shared.consecutive_errors.load(), 5u);

  rig.peer.listen_again();
  loop.tick();
  EXPECT_TRUE(rig.shared.snapshot.load()->loop.sample.has_value());
  EXPECT_EQ(rig.shared.consecutive_errors.load(), 0u);
  // The capture began after the first connection, so this line is the reconnection's; the peer
  // counts both connections.
  EXPECT_EQ(capture.with_message("simulated body").size(), 1u);
  EXPECT_EQ(rig.peer.connections(), 2u);
}

// One scripted read of the simulator: the joints and the trunk's orientation.
struct GaitFrame {
  zorl_control::io::Joints joints{};
  std::array<double, 4> quat{1.0, 0.0, 0.0, 0.0};
};

// Fills in the joints and orientation and leaves the rest still. Doubled braces are fmt's escape
// for literal ones. fmt prints a double so that it reads back exactly, which the 1e-12 comparisons
// with the bare odometry rely on.
std::string read_reply(const GaitFrame& frame) {
  return fmt::format(R"({{"positions":[{}],"velocities":[{}],"imu":{{"gyro":[0.0,0.0,0.0],)"
                     R"("gravity":[0.0,0.0,-1.0],"quat":[{}]}}}})"
                     "\n",
                     fmt::join(frame.joints, ","), fmt::join(std::array<double, 15>{}, ","),
                     fmt::join(frame.quat, ","));
}

// A walk on flat ground: the stance leg sweeps back under the trunk while the
// other, its knee bent, swings forward; then they change over. The trunk
// turns by `turn` radians over the whole walk.
std::vector<GaitFrame> scripted_walk(int strides, double turn) {
  constexpr int SWEEP = 12;
  constexpr double HIP = 0.25;  // rad either side
  constexpr double KNEE = 0.6;  // lift of the swinging leg
  // Index 0 is one leg (joints 2 and 3), index 1 the other (12 and 13), so 1 - stance picks the
  // opposite leg.
  constexpr std::array<std::size_t, 2> HIP_PITCH = {2, 12};
  constexpr std::array<std::size_t, 2> KNEE_JOINT = {3, 13};
  // The two legs' pitch joints turn the same way for the same motion.
  constexpr std::array<double, 2> SIDE = {1.0, -1.0};
  std::vector<GaitFrame> frames;
  const int total = strides * (SWEEP + 3);
  // Phase runs from 0 to 1 over one sweep. With stance 0 at phase 0, joint 2 is 1 * 0.25 * (0 - 1)
  // = -0.25 and joint 12 is -1 * 0.25 * (1 - 0) = -0.25, while the swinging knee, joint 13, is
  // -0.6. At phase 1 both pitch joints read +0.25.
  auto at = [&](std::size_t stance, double phase) {
    GaitFrame f;
    const std::size_t swing = 1 - stance;
    f.joints[HIP_PITCH[stance]] = SIDE[stance] * HIP * (2.0 * phase - 1.0);
    f.joints[HIP_PITCH[swing]] = SIDE[swing] * HIP * (1.0 - 2.0 * phase);
    f.joints[KNEE_JOINT[swing]] = SIDE[swing] * KNEE;
    // The frame being made is not in the list yet, so size() is its index: of 90 frames the last
    // has index 89 and stops one step short of the full turn.
    const double yaw = turn * static_cast<double>(frames.size()) / total;
    f.quat = {std::cos(yaw / 2), 0.0, 0.0, std::sin(yaw / 2)};
    return f;
  };
  for (int stride = 0; stride < strides; ++stride) {
    const std::size_t stance = static_cast<std::size_t>(stride % 2);
    // Dividing by SWEEP - 1 makes the last step 11 / 11 = 1.0, just where the change-over takes
    // up.
    for (int i = 0; i < SWEEP; ++i) frames.push_back(at(stance, i / double(SWEEP - 1)));
    // The change-over: the swung foot comes down ahead, the other lifts.
    for (int i = 0; i < 3; ++i) {
      // The hips stand still while the knees swap. The next stride starts from these same joint
      // values with the stance leg exchanged, so nothing jumps: both pitch joints stay at +0.25
      // from stride 0 into stride 1.
      GaitFrame f = at(stance, 1.0);
      f.joints[KNEE_JOINT[1 - stance]] = 0.0;
      f.joints[KNEE_JOINT[stance]] = SIDE[stance] * KNEE;
      frames.push_back(f);
    }
  }
  return frames;
}

TEST(SimLoop, AScriptedWalkMovesTheOdometryForwardAndATurnItsYaw) {
  for (const double turn : {0.0, std::numbers::pi / 3}) {
    SCOPED_TRACE(turn);
    SimRig rig;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    // The same angles through the odometry alone.
    auto expected = odometry::Odometry::for_embedded_model();
    for (const GaitFrame& frame : scripted_walk(6, turn)) {
      // Queued before the tick, so that the tick's read gets this frame and not the peer's own
      // pose.
      rig.peer.reply_next("read", read_reply(frame));
      loop.tick();
      expected.update(frame.joints, {frame.quat[0], frame.quat[1], frame.quat[2], frame.quat[3]});
      const rpc::OdomState odom = rig.state().odom;
      ASSERT_NEAR(odom.position[0], expected.base_position().x, 1e-12);
      ASSERT_NEAR(odom.position[1], expected.base_position().y, 1e-12);
      ASSERT_NEAR(odom.position[2], expected.base_position().z, 1e-12);
      ASSERT_NEAR(odom.yaw, expected.yaw(), 1e-12);
    }
    const rpc::OdomState odom = rig.state().odom;
    const double travelled = std::hypot(odom.position[0], odom.position[1]);
    EXPECT_GT(travelled, 0.1) << "six strides";
    // Forward is the way the trunk faces, wherever the turn took it.
    EXPECT_GT(odom.position[0], 0.0);
    // The last frame's share of the turn is 89/90: for pi / 3, or 60 degrees, about 59.3 degrees.
    EXPECT_NEAR(odom.yaw, turn * (6 * 15 - 1) / (6 * 15), 1e-9);
  }
}

// The policy over a generated model whose every action is 0.5.
class SimLoopPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = gaitd_test::use_constant_walk_model(rig_.params, folder_.path());
    ASSERT_TRUE(made) << made.error().text;
  }

  ::testing::TempFolder folder_{"sim-loop-policy"};
  SimRig rig_;
};

TEST_F(SimLoopPolicy, EnableNeverWaitsForTheImuAndThePolicyDrives) {
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  rig_.intents.set_policy_enabled(true);
  // One enabling tick, 100 of ramp and one that drives, with none lost to waiting. They span 2.04
  // s, hence the two slow operations expected below.
  for (int i = 0; i < 102; ++i) loop.tick();
  EXPECT_TRUE(capture.with_message(CONVERGING).empty());
  EXPECT_TRUE(capture.with_message(REFUSED).empty()) << "no start check with dynamixel";
  EXPECT_EQ(rig_.state().policy, "walk");
  const auto ops = rig_.peer.ops();
  EXPECT_EQ(ops.back(), "write");
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "torque"), 1) << "torque on through the simulator";
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "slow"), 2) << "slow values once a second";
  EXPECT_GT(rig_.shared.battery_v.load(), 0.0);
  EXPECT_EQ(rig_.peer.connections(), 1u);
}

TEST_F(SimLoopPolicy, EveryEnableIsRefusedWithTheFeetechProtocol) {
  rig_.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  // One loop and one capture serve the three episodes, so the refusals add up to 1, 2 and 3. The
  // 120 ticks exceed the 102 that would bring the policy to driving, so a late start would show
  // too.
  for (int episode = 1; episode <= 3; ++episode) {
    rig_.intents.set_policy_enabled(true);
    for (int i = 0; i < 120; ++i) loop.tick();
    EXPECT_EQ(capture.with_message(REFUSED).size(), static_cast<std::size_t>(episode));
    EXPECT_FALSE(rig_.intents.read().policy_enabled) << "the enable is spent";
  }
  EXPECT_TRUE(capture.with_message(CONVERGING).empty());
  EXPECT_NE(rig_.state().policy, "walk");
  const auto readiness = rig_.shared.home_check.load();
  ASSERT_TRUE(readiness);
  EXPECT_FALSE(readiness->ready);

  // The simulator has no status word, so LB never finds the feedback ready.
  rig_.intents.request_skill(0);
  // The tick that takes up the request also refuses it.
  loop.tick();
  const auto lb = capture.with_message("LB recovery refused");
  ASSERT_EQ(lb.size(), 1u);
  EXPECT_EQ(*lb[0].field("reason"),
            "LB 起身需要本轮新鲜、完整的关节反馈和就绪 IMU，请恢复后重新按键");
}

}  // namespace
}  // namespace gaitd::control
