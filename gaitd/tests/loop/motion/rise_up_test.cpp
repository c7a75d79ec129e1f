/*
 * Checks how an LB press starts the recovery from a fall or is refused, on two levels. The first
 * tests tick a whole control loop and press with request_skill(0), which covers refusals made
 * without a policy and buses that do not take the press. The RiseUpEntry tests call serve_rise_up
 * directly with a loaded controller, so that feedback, posture or intents can change while torque
 * comes on. A refusal is read back from both the log and policy_start_refusal, and the torque and
 * policy switch then show what was rolled back.
 */
#include "gaitd/loop/motion/rise_up.hpp"

#include <gtest/gtest.h>

#include "loop_rig.hpp"

namespace gaitd::control {
namespace {

using namespace test_rig;

constexpr const char* NOT_READY_TEXT =
    "LB 起身需要本轮新鲜、完整的关节反馈和就绪 IMU，请恢复后重新按键";

// Lying on its side: the fall verdict says fallen after its debounce.
void lie_down(FakeBody& body) {
  body.state.frame.imu.gravity = {0.0, 1.0, 0.0};
}

// Keeps log order and duplicates, so comparing with a one-element vector also proves that the
// press was refused exactly once. Each such line must carry a `reason` field, which is
// dereferenced unchecked.
std::vector<std::string> refusals(const zorl::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.with_message("LB recovery refused"))
    out.push_back(*line.field("reason"));
  return out;
}

// Loop-level refusals that need no policy: the native bus's loop loads
// none without deployment documents.
TEST(RiseUpLoop, RefusalsBeforeTheEntry) {
  struct Case {
    const char* label;
    bool feedback_ready;
    // Runs after the first tick but before the log capture opens, so its own log lines do not
    // count. An empty function is skipped.
    std::function<void(Rig<StatusBody>&, ControlLoop<StatusBody>&)> before;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"feedback not fresh", false, {}, NOT_READY_TEXT},
      {"a HOME in the same tick", true, [](auto& rig, auto&) { rig.intents.request_home(); },
       "LB 起身已被本轮 HOME / 卸力 / 舵机重启请求取消"},
      {"a relax in the same tick", true, [](auto& rig, auto&) { rig.intents.request_relax(); },
       "LB 起身已被本轮 HOME / 卸力 / 舵机重启请求取消"},
      {"a reboot in the same tick", true,
       [](auto& rig, auto&) { rig.intents.request_reboot({20}); },
       "LB 起身已被本轮 HOME / 卸力 / 舵机重启请求取消"},
      {"powering off", true,
       [](auto& rig, auto& loop) {
         // The shutdown gets a tick of its own, so the press meets a loop already powering off.
         // The HOME, relax and reboot cases have no such tick: there both requests meet in one.
         rig.intents.request_shutdown();
         loop.tick();
       },
       "正在关机，不能启动 LB 起身"},
      {"homing upright", true,
       [](auto& rig, auto& loop) {
         rig.intents.request_init();
         loop.tick();
       },
       "卸力或回 HOME 途中，仅确认倒地后可按 LB 起身"},
      {"fallen and limp, without a policy", true,
       [](auto& rig, auto& loop) {
         lie_down(rig.body);
         // Ten ticks outlast the fall debounce. With feedback ready and the fall confirmed, the
         // missing model is what is left to refuse.
         for (int i = 0; i < 10; ++i) loop.tick();
       },
       "LB 起身模型未加载"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new rig for each case, since a shutdown or homing begun in one would otherwise carry over
    // into the next.
    Rig<StatusBody> rig;
    rig.params.bus.protocol = gaitd_params::BusProtocol::feetech;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    loop.tick();
    rig.body.feedback_ready = c.feedback_ready;
    if (c.before) c.before(rig, loop);
    zorl::log::Capture capture;
    rig.intents.request_skill(0);
    loop.tick();
    EXPECT_EQ(refusals(capture), std::vector<std::string>{c.reason});
    EXPECT_EQ(*rig.shared.policy_start_refusal.load(), c.reason);
    EXPECT_FALSE(rig.intents.motion_request_pending()) << "the press is used up";
    EXPECT_FALSE(rig.shared.manual_standup.load());
  }
}

TEST(RiseUpLoop, TheFakeBodyNeverPassesTheFeedbackCheck) {
  Rig<FakeBody> rig;
  rig.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  lie_down(rig.body);
  for (int i = 0; i < 10; ++i) loop.tick();
  // With the fall confirmed first, posture cannot be the cause of the refusal below; only the
  // feedback check can.
  ASSERT_TRUE(rig.shared.fallen.load());
  zorl::log::Capture capture;
  rig.intents.request_skill(0);
  loop.tick();
  EXPECT_EQ(refusals(capture), std::vector<std::string>{NOT_READY_TEXT});
  // `torque` is an optional, so this asserts that it holds no value at all, not that it holds
  // false: the refused press sent no torque command.
  EXPECT_FALSE(rig.body.state.torque);
}

// The protocol keeps the rig's default here. The press then yields neither a refusal line nor a
// refusal text, even though no policy is loaded.
TEST(RiseUpLoop, OtherBusesLeaveThePressAlone) {
  Rig<StatusBody> rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  rig.intents.request_skill(0);
  loop.tick();
  EXPECT_TRUE(refusals(capture).empty());
  EXPECT_FALSE(rig.shared.policy_start_refusal.load());
}

// A status body whose torque switch can fail or run a hook, to play an API
// request that arrives while torque comes on.
struct EntryBody : FailingBody<StatusBody> {
  std::function<void()> on_torque_on;
  BusResult<void> set_torque(bool on) {
    // The hook runs before the switch itself, so its request is already in the intents when torque
    // comes on. It is tied to `on`, so a rollback that turns torque off does not fire it again.
    if (on && on_torque_on) on_torque_on();
    return FailingBody<StatusBody>::set_torque(on);
  }
};

// The entry itself, served directly with a controller that has "stand_test".
class RiseUpEntry : public ::testing::Test {
 public:
  // Also called by hand for each case of the refusal table. It renews the driver, the torque, the
  // pose and the sample, but not the intents, `manual_`, the read counter or the body's hooks.
  void SetUp() override {
    policy_ = driver_with_stand_test(models_, true);
    body_.state.torque = false;
    lie_down(body_);
    sample_ = body_.state.frame;
  }

  // Takes the request out of the intents, so nothing stays pending and a test can change the
  // intents between the press and serving it.
  MotionRequest press(std::uint64_t skill = 0) {
    intents_.request_skill(skill);
    return *intents_.motion_request.exchange(nullptr);
  }

  // Serves `p` on a fallen, limp robot; the second read gives the body's frame
  // unless `feedback_lost`, and the verdict after it is `fallen_after`.
  void serve(const MotionRequest& p, bool fallen_after = true, bool feedback_lost = false) {
    // The state as first seen, before torque comes on: the robot counts as fallen here whatever
    // `fallen_after` says.
    RiseUpChecks checks{
        .sample_ready = rise_up_sample_ready(&sample_, body_.status_flags(), true),
        .mode = policy_.mode(),
        .fallen = true,
        .torque = body_.state.torque,
    };
    auto read_again = [&]() -> const zorl_control::io::SensorFrame* {
      ++second_reads_;
      if (feedback_lost) return nullptr;
      sample_ = body_.state.frame;
      return &sample_;
    };
    // The last callback is the live fall verdict. It stays true until read_again has run once,
    // then gives `fallen_after`, so passing false plays a robot that rolled over while torque came
    // on.
    serve_rise_up(body_, p,
                  RiseUpTick{intents_, *shared_, policy_, fall_phase_, manual_, checks, read_again,
                             [&] { return second_reads_ == 0 || fallen_after; }});
  }

  std::optional<std::string> refusal() const {
    auto text = shared_->policy_start_refusal.load();
    return text ? std::optional(*text) : std::nullopt;
  }

  Models models_;
  // Must stay above `intents_` and `shared_`: members are initialised in declaration order, and
  // both are built from this clock.
  zorl::ManualClock clock_;
  Intents intents_{clock_};
  std::shared_ptr<SharedState> shared_ = quiet_shared_state(clock_);
  PolicyDriver policy_;
  FallPhase fall_phase_{gaitd_params::SafetyParams{}};
  bool manual_ = false;
  EntryBody body_;
  zorl_control::io::SensorFrame sample_;
  int second_reads_ = 0;
};

TEST_F(RiseUpEntry, StartsFromTheLyingPoseWithTorqueOnAndASecondRead) {
  zorl::log::Capture capture;
  serve(press());
  EXPECT_FALSE(refusal());
  EXPECT_EQ(second_reads_, 1);
  EXPECT_EQ(body_.state.torque, std::optional(true));
  EXPECT_TRUE(policy_.ready());
  EXPECT_TRUE(manual_);
  EXPECT_TRUE(intents_.read().policy_enabled);
  EXPECT_TRUE(policy_.controller()->stand_test_running());
  const auto started = capture.with_message("LB recovery started from the current measured pose");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(*started[0].field("return_home"), "false");

  // A second press while the skill runs and the policy is on is dropped.
  capture.clear();
  // Cleared so that a refusal of the second press could not be mistaken for an older one.
  shared_->policy_start_refusal.reset();
  serve(press());
  EXPECT_TRUE(capture.records().empty());
  EXPECT_FALSE(refusal());
}

TEST_F(RiseUpEntry, RefusalsAndTheirRollbacks) {
  struct Case {
    const char* label;
    std::function<void(RiseUpEntry&)> arrange;
    std::function<MotionRequest(RiseUpEntry&)> make_press;
    bool fallen_after = true;
    bool feedback_lost = false;
    std::string reason;
    // No value means that the torque state is still unknown afterwards, which differs from a
    // confirmed false.
    std::optional<bool> torque_after;
  };
  auto plain = [](RiseUpEntry& t) { return t.press(); };
  const std::vector<Case> cases = {
      {"another skill index",
       {},
       [](RiseUpEntry& t) { return t.press(1); },
       true,
       false,
       "LB 起身模型未加载或已更换，请重新按键",
       false},
      {"homing with torque unconfirmed",
       [](RiseUpEntry& t) {
         // Replaces the Limp mode set for each case. The refusal comes before any torque command,
         // so the unset torque is still unset at the end.
         t.policy_.set_mode(Homing{});
         t.body_.state.torque.reset();
       },
       plain, true, false, "关节上力状态未确认，不能启动 LB 起身", std::nullopt},
      {"enabled after the press",
       {},
       [](RiseUpEntry& t) {
         // The order matters: the press is taken first and the policy enabled after it, which
         // makes the request in hand outdated.
         auto p = t.press();
         t.intents_.set_policy_enabled(true);
         return p;
       },
       true,
       false,
       "LB 起身请求已取消，请重新按键",
       false},
      {"torque refused", [](RiseUpEntry& t) { t.body_.refuse_torque = true; }, plain, true, false,
       "LB 起身上力失败：bus transaction failed: torque refused", false},
      {"rolled over while torque came on",
       {},
       plain,
       false,
       false,
       "上力期间姿态已改变，取消本次起身；确认倒地后重新按 LB",
       false},
      {"feedback lost, torque was off",
       {},
       plain,
       true,
       true,
       "LB 上力后反馈未就绪，已请求卸力；恢复反馈后重新按键",
       false},
      {"HOME while torque came on",
       [](RiseUpEntry& t) { t.body_.on_torque_on = [&t] { t.intents_.request_home(); }; }, plain,
       true, false, "LB 起身已由 HOME / 停止 / 卸力请求取消", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Restores what the last case changed; the lines after it reset what SetUp leaves alone. All
    // of it must precede `arrange`, which sets the case's own faults.
    SetUp();
    policy_.set_mode(Limp{});
    manual_ = false;
    second_reads_ = 0;
    body_.refuse_torque.reset();
    body_.on_torque_on = {};
    intents_.set_policy_enabled(false);
    shared_->policy_start_refusal.reset();
    if (c.arrange) c.arrange(*this);
    const auto p = c.make_press(*this);
    zorl::log::Capture capture;
    serve(p, c.fallen_after, c.feedback_lost);
    EXPECT_EQ(refusals(capture), std::vector<std::string>{c.reason});
    EXPECT_EQ(refusal(), c.reason);
    EXPECT_EQ(body_.state.torque, c.torque_after);
    EXPECT_FALSE(manual_);
    EXPECT_NE(policy_.mode(), MotionMode::ready) << "a refusal never changes the mode";
    // This case switched the policy on itself, so its switch is left unchecked; in the others a
    // refusal must leave it off.
    if (std::string(c.label) != "enabled after the press") {
      EXPECT_FALSE(intents_.read().policy_enabled);
    }
  }
}

TEST_F(RiseUpEntry, FeedbackLostKeepsTorqueThatWasNotKnownOff) {
  // The counterpart of the table's feedback case: torque known to be off goes back to off when the
  // second read fails, while an unknown state ends with torque on, since the robot may have been
  // holding itself before the press.
  body_.state.torque.reset();
  serve(press(), true, true);
  EXPECT_EQ(refusal(), "LB 上力后反馈未就绪，已取消起身并保留原有上力；恢复反馈后重新按键");
  EXPECT_EQ(body_.state.torque, std::optional(true));
  EXPECT_FALSE(intents_.read().policy_enabled);
}

}  // namespace
}  // namespace gaitd::control
