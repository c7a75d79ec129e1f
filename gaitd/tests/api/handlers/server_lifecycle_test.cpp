// robot.enable, .init, .relax, .rebootMotors and .shutdown through
// handle_call: what each writes into the intents and what it answers.
#include "server_call_rig.hpp"

#include <zorl/log.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gaitd {
namespace {

using namespace std::chrono_literals;
using test::CallRig;
using test::kAccepted;
using test::refused;

// These texts are compared whole with the replies, so changing the wording in the handler means
// changing it here. The first says that HOME and an upright posture have not been confirmed, the
// next that the HOME or IMU feedback is out of date.
constexpr const char* kNotConfirmed = "不能进入保持：尚未确认实际 HOME 和直立姿态，请先回 HOME";
constexpr const char* kOutdated = "不能进入保持：HOME / IMU 反馈已过期，请回 HOME 后重新按键";
// The middle part is the reason text that readiness() stores for a check still confirming; the
// handler puts its own words before and after it.
constexpr const char* kConfirming =
    "不能进入保持：正在确认实际 HOME 和直立姿态（连续 3 帧）；请回 HOME、扶正后重新按键";
// Sent with accepted true: the robot is going HOME with the policy still off, and Start has to be
// pressed again once it is there.
constexpr const char* kGoingHome = "正在回 HOME，策略保持关闭；到位后再次按 Start 进入保持";
constexpr const char* kGate = "模型部署配置不可用，采集继续；动作未接受：no contract";
constexpr const char* kEnabled = R"({"accepted":true,"reason":"enabled — driving"})";
constexpr const char* kDisabled =
    R"({"accepted":true,"reason":"disabled — returning to the home pose"})";

// none leaves home_check empty, as if no check had run; the other values are turned into a stored
// check by readiness().
enum class HomeCheck { none, ready, ready_but_stale, confirming };

// One row of the enable table: the state before the call, the parameters, and what must hold after
// it. The defaults before the call describe a robot that may be enabled on the native bus, so a
// refusal row changes just the fault it is about. A default refusal_after of nullopt means that
// the call must clear the earlier refusal.
struct EnableCase {
  const char* name;
  bool native_bus;
  const char* params;
  bool enabled_before = false;
  bool motion_pending = false;
  HomeCheck home = HomeCheck::ready;
  bool gate_refuses = false;
  bool sensors_live = true;
  std::uint32_t consecutive_errors = 0;
  bool walk_model = true;
  bool policy_error = false;
  // expected
  std::string reply{};
  bool enabled_after = false;
  LifecycleRequest lifecycle = LifecycleRequest::none;
  // The enable refusal afterwards; the case starts with "earlier".
  std::optional<std::string> refusal_after = std::nullopt;
  bool warned = false;

  // Found by GoogleTest through argument-dependent lookup, so a failing case is printed by name
  // instead of as raw bytes.
  friend void PrintTo(const EnableCase& c, std::ostream* out) { *out << c.name; }
};

control::HoldReadiness readiness(HomeCheck home, zorl::Instant now) {
  control::HoldReadiness check;
  // 80 ms is the oldest confirmation that still counts; one millisecond more is refused as out of
  // date. Nothing advances the manual clock before the call, so the age is exact.
  check.checked_at = home == HomeCheck::ready_but_stale ? now - 81ms : now - 80ms;
  check.usable = true;
  // A stale check is still marked ready, so its age alone causes the refusal.
  check.ready = home != HomeCheck::confirming;
  check.reason = check.ready ? "实际 HOME 且机身直立" : "正在确认实际 HOME 和直立姿态（连续 3 帧）";
  return check;
}

class Enable : public ::testing::TestWithParam<EnableCase> {};

TEST_P(Enable, FollowsItsPath) {
  const auto& c = GetParam();
  CallRig rig({.native_bus = c.native_bus});
  auto& shared = rig.shared();
  auto& intents = rig.intents();
  if (c.enabled_before) intents.set_policy_enabled(true);
  // A pending skill counts as activity for a toggle, which then disables even though the policy
  // bit is off.
  if (c.motion_pending) intents.request_skill(0);
  if (c.home != HomeCheck::none) shared.home_check.emplace(readiness(c.home, rig.clock().now()));
  if (c.gate_refuses) shared.deployment_error.emplace("no contract");
  shared.sensors_live.store(c.sensors_live);
  shared.consecutive_errors.store(c.consecutive_errors);
  shared.models.emplace(zorl_control::policy::ConfiguredModels{
      c.walk_model ? std::optional<std::string>("walk-v3") : std::nullopt});
  if (c.policy_error) shared.policy_error.emplace("bad onnx");
  // Seeded so that three outcomes can be told apart: left as earlier, cleared, or replaced by a
  // new refusal. Gate and home-check refusals replace it, while sensor and model refusals leave
  // it.
  shared.enable_refusal.emplace("earlier");
  // Taken after the setup calls above, whose own changes to the generation must not count.
  const std::uint64_t generation = intents.read().generation;

  zorl::log::Capture log(zorl::log::Level::warn);
  EXPECT_EQ(rig.call("robot.enable", c.params), c.reply);

  const auto view = intents.read();
  EXPECT_EQ(view.policy_enabled, c.enabled_after);
  const bool bit_changed = c.enabled_after != c.enabled_before;
  // Taken from the reply, because the bit alone cannot show it: in
  // native_off_while_off_asks_nothing it is false before and after, yet the generation must rise.
  // The going-home reply is not a disable, so there the generation must stay.
  const bool disabled = c.reply == kDisabled;
  // A disable always raises the generation; an enable only when it sets the bit.
  EXPECT_EQ(view.generation > generation, bit_changed || disabled);
  EXPECT_EQ(intents.lifecycle.load(), static_cast<std::uint8_t>(c.lifecycle));
  const auto refusal = shared.enable_refusal.load();
  EXPECT_EQ(refusal ? std::optional<std::string>(*refusal) : std::nullopt, c.refusal_after);
  const auto warnings = log.with_message("Z17 policy start refused at IPC");
  // Only a refusal by the home check logs this warning; the gate, sensor and model refusals do
  // not. The ASSERT also keeps warnings[0] from being read when there is no line.
  ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
  if (c.warned) {
    EXPECT_EQ(warnings[0].target, "gaitd");
    EXPECT_EQ(warnings[0].field("reason"), c.refusal_after);
  }
}

// Rows sharing a path show its order. On the native bus the gate comes first, even for a policy
// that is already on, and its refusal leaves that policy on; an enabled policy then skips the
// home, sensor and model checks. toggle overrides on, in both directions. Turning off passes even
// while the gate refuses, but then no HOME move is asked for. Otherwise an explicit off while
// driving asks for home, a toggle off for init, and an off while off for nothing.
INSTANTIATE_TEST_SUITE_P(
    Paths, Enable,
    ::testing::Values(
        // Off the native bus only the gate could refuse, and it never does.
        EnableCase{.name = "plain_on",
                   .native_bus = false,
                   .params = R"({"on":true})",
                   .home = HomeCheck::none,
                   .sensors_live = false,
                   .walk_model = false,
                   .reply = kEnabled,
                   .enabled_after = true},
        EnableCase{.name = "plain_off_asks_no_home_ramp",
                   .native_bus = false,
                   .params = R"({"on":false})",
                   .enabled_before = true,
                   .reply = kDisabled,
                   .refusal_after = "earlier"},
        EnableCase{.name = "plain_toggle_on",
                   .native_bus = false,
                   .params = R"({"on":false,"toggle":true})",
                   .reply = kEnabled,
                   .enabled_after = true},
        EnableCase{.name = "plain_toggle_off",
                   .native_bus = false,
                   .params = R"({"on":false,"toggle":true})",
                   .enabled_before = true,
                   .reply = kDisabled,
                   .refusal_after = "earlier"},
        EnableCase{.name = "toggle_with_pending_skill_disables",
                   .native_bus = false,
                   .params = R"({"toggle":true,"on":true})",
                   .motion_pending = true,
                   .reply = kDisabled,
                   .refusal_after = "earlier"},
        // The native bus.
        EnableCase{.name = "native_ready",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .reply = kEnabled,
                   .enabled_after = true},
        EnableCase{.name = "native_gate",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .gate_refuses = true,
                   .reply = refused(kGate),
                   .refusal_after = kGate},
        EnableCase{.name = "native_gate_before_the_enabled_shortcut",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .enabled_before = true,
                   .gate_refuses = true,
                   .reply = refused(kGate),
                   .enabled_after = true,
                   .refusal_after = kGate},
        EnableCase{.name = "native_already_enabled_skips_the_checks",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .enabled_before = true,
                   .home = HomeCheck::none,
                   .sensors_live = false,
                   .walk_model = false,
                   .reply = kEnabled,
                   .enabled_after = true,
                   .refusal_after = "earlier"},
        EnableCase{.name = "native_not_confirmed",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .home = HomeCheck::none,
                   .reply = refused(kNotConfirmed),
                   .refusal_after = kNotConfirmed,
                   .warned = true},
        EnableCase{.name = "native_toggle_not_confirmed_goes_home",
                   .native_bus = true,
                   .params = R"({"on":false,"toggle":true})",
                   .home = HomeCheck::none,
                   .reply = R"({"accepted":true,"reason":")" + std::string(kGoingHome) + "\"}",
                   .lifecycle = LifecycleRequest::init},
        EnableCase{.name = "native_stale_confirmation",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .home = HomeCheck::ready_but_stale,
                   .reply = refused(kOutdated),
                   .refusal_after = kOutdated,
                   .warned = true},
        EnableCase{.name = "native_still_confirming",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .home = HomeCheck::confirming,
                   .reply = refused(kConfirming),
                   .refusal_after = kConfirming,
                   .warned = true},
        EnableCase{.name = "native_sensors_not_live",
                   .native_bus = true,
                   .params = R"({"on":true})",
                   .sensors_live = false,
                   .reply = refused("Feetech enable needs live sensors and a verified IMU"),
                   .refusal_after = "earlier"},
        EnableCase{.name = "native_bus_errors",
                   .native_bus = true,
                   .params = R"({"on":false,"toggle":true})",
                   .consecutive_errors = 2,
                   .reply = refused("Feetech enable needs live sensors and a verified IMU"),
                   .refusal_after = "earlier"},
        EnableCase{
            .name = "native_without_walk_model",
            .native_bus = true,
            .params = R"({"on":true})",
            .walk_model = false,
            .reply = refused("walking policy is unavailable; use init for position-only standing"),
            .refusal_after = "earlier"},
        EnableCase{
            .name = "native_policy_error",
            .native_bus = true,
            .params = R"({"on":true})",
            .policy_error = true,
            .reply = refused("walking policy is unavailable; use init for position-only standing"),
            .refusal_after = "earlier"},
        EnableCase{.name = "native_off_while_driving_ramps_home",
                   .native_bus = true,
                   .params = R"({"on":false})",
                   .enabled_before = true,
                   .reply = kDisabled,
                   .lifecycle = LifecycleRequest::home},
        EnableCase{.name = "native_off_while_off_asks_nothing",
                   .native_bus = true,
                   .params = R"({"on":false})",
                   .reply = kDisabled,
                   .refusal_after = "earlier"},
        EnableCase{.name = "native_toggle_off_inits",
                   .native_bus = true,
                   .params = R"({"on":false,"toggle":true})",
                   .enabled_before = true,
                   .reply = kDisabled,
                   .lifecycle = LifecycleRequest::init},
        EnableCase{.name = "native_off_with_gate_refusing_still_disables",
                   .native_bus = true,
                   .params = R"({"on":false})",
                   .enabled_before = true,
                   .gate_refuses = true,
                   .reply = kDisabled,
                   .refusal_after = "earlier"}),
    test::CaseName());

// A disable has to drop both a queued request and the skill bits, which are stored separately, or
// a skill asked for earlier would remain requested after the policy was turned off.
TEST(Enable, DisableDropsThePendingSkillAndItsBits) {
  CallRig rig;
  auto& intents = rig.intents();
  rig.shared().models.emplace(
      zorl_control::policy::ConfiguredModels{"walk-v3", std::nullopt, std::nullopt, "pick-v2", {}});
  intents.set_policy_enabled(true);
  intents.request_skill(3);
  intents.skill_bits.store(SKILL_BIT_GROUND_PICK);
  EXPECT_EQ(rig.call("robot.enable", R"({"on":false})"), kDisabled);
  EXPECT_FALSE(intents.motion_request_pending());
  EXPECT_EQ(intents.skill_bits.load(), 0u);
}

TEST(Init, PassesTheGateFirst) {
  CallRig rig({.native_bus = true});
  // Queued first to show both halves: the refused init leaves the request pending, the accepted
  // one drops it.
  rig.intents().request_skill(1);
  rig.shared().deployment_error.emplace("no contract");
  EXPECT_EQ(rig.call("robot.init"), refused(kGate));
  EXPECT_EQ(rig.intents().lifecycle.load(), 0u);
  EXPECT_TRUE(rig.intents().motion_request_pending());

  // With the gate cleared the same call on the same rig goes through, so the gate alone was the
  // cause.
  rig.shared().deployment_error.reset();
  EXPECT_EQ(rig.call("robot.init"), R"({"accepted":true})");
  EXPECT_EQ(rig.intents().lifecycle.load(), static_cast<std::uint8_t>(LifecycleRequest::init));
  EXPECT_FALSE(rig.intents().motion_request_pending());
}

// Relax, reboot and shutdown pass no check, even while the gate refuses.
TEST(Lifecycle, RelaxRebootAndShutdownAreNeverRefused) {
  CallRig rig({.native_bus = true});
  auto& intents = rig.intents();
  rig.shared().deployment_error.emplace("no contract");

  // Enabled first so that the check below proves that relax clears the bit; it is set again before
  // the reboot for the same reason.
  intents.set_policy_enabled(true);
  EXPECT_EQ(rig.call("robot.relax"), R"({"accepted":true})");
  EXPECT_EQ(intents.lifecycle.load(), static_cast<std::uint8_t>(LifecycleRequest::relax));
  EXPECT_FALSE(intents.read().policy_enabled);

  intents.set_policy_enabled(true);
  // The ids come back in the order given, with 250 and 0 neither dropped nor sorted.
  EXPECT_EQ(rig.call("robot.rebootMotors", R"({"ids":[3,250,0]})"), R"({"accepted":true})");
  EXPECT_FALSE(intents.read().policy_enabled);
  EXPECT_EQ(intents.take_reboot(), (std::vector<std::uint8_t>{3, 250, 0}));

  EXPECT_EQ(rig.call("robot.shutdown"), R"({"accepted":true})");
  EXPECT_EQ(intents.shutdown_request.load(), 1u);
}

TEST(Lifecycle, AnEmptyRebootListIsStoredAsOne) {
  CallRig rig;
  EXPECT_EQ(rig.call("robot.rebootMotors", R"({"ids":[]})"), R"({"accepted":true})");
  // An engaged optional holding an empty list: a request with no ids is still a request. Taking it
  // empties the slot, so the second take gives nullopt, which means that none is waiting.
  EXPECT_EQ(rig.intents().take_reboot(), std::vector<std::uint8_t>{});
  EXPECT_EQ(rig.intents().take_reboot(), std::nullopt);
}

}  // namespace
}  // namespace gaitd
