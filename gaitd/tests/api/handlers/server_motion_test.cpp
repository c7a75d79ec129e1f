// robot.move, .head, .pose, .mouth, .sound, .stop, .look, .do and .setMode
// through handle_call.
#include "server_call_rig.hpp"

#include "gaitd/api/handlers/server_motion.hpp"

#include <json/writer.hpp>
#include <kinematics/head.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace gaitd {
namespace {

using namespace std::chrono_literals;
using test::CallRig;
using test::kAccepted;
using test::refused;
using zorl_control::policy::ConfiguredModels;

// Checks how the motion calls turn parameters into stored intents and replies. The simple tests
// send a call through the rig and read the intents back, while the head-aiming tests compare with
// the kinematics library's own result. The two parameterized suites set the robot's shared state
// first, make one call, then check both the reply and the request left behind, since a refusal
// must queue nothing. Expected values default to acceptance with no request, so a case spells out
// just what differs.
TEST(Stop, ZeroesOnlyTheVelocityEvenWithThePolicyOff) {
  CallRig rig;
  auto& intents = rig.intents();
  // Velocity, head, pose and a skill request are set beforehand so that a stop which clears too
  // much shows up below.
  intents.set_velocity(0.4, -0.1, 0.3);
  intents.set_head(0.1, 0.2, 0.3, 0.4);
  intents.set_pose(0.02, 0.1, -0.1, true);
  intents.request_skill(2);
  EXPECT_EQ(rig.call("robot.stop"), kAccepted);
  const auto view = intents.read();
  EXPECT_EQ(view.vx, 0.0);
  EXPECT_EQ(view.vy, 0.0);
  EXPECT_EQ(view.vyaw, 0.0);
  // A stop counts as a given velocity of zero, not as the absence of one.
  EXPECT_TRUE(view.velocity_given);
  EXPECT_EQ(view.head, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
  EXPECT_TRUE(view.pose.active);
  // The skill requested before the stop is still waiting; stopping does not cancel it.
  EXPECT_TRUE(intents.motion_request_pending());
  EXPECT_FALSE(view.policy_enabled);
}

// Every number within a call is different, so two swapped members would fail the comparison.
TEST(ContinuousCalls, AreStoredAsTheirNotifications) {
  CallRig rig;
  auto& intents = rig.intents();
  EXPECT_EQ(rig.call("robot.move", R"({"vx":0.25,"vy":-0.5,"vyaw":1.5})"), kAccepted);
  EXPECT_EQ(rig.call("robot.head",
                     R"({"neck_pitch":0.1,"head_pitch":0.2,"head_yaw":0.3,"head_roll":0.4})"),
            kAccepted);
  EXPECT_EQ(rig.call("robot.pose", R"({"z":0.03,"roll":0.1,"pitch":-0.2})"), kAccepted);
  EXPECT_EQ(rig.call("robot.mouth", R"({"open":0.7})"), kAccepted);
  const auto view = intents.read();
  EXPECT_EQ(std::tuple(view.vx, view.vy, view.vyaw), std::tuple(0.25, -0.5, 1.5));
  // The stored order is neck pitch, head pitch, head yaw, head roll, which is not the alphabetical
  // order used in the replies of robot.look.
  EXPECT_EQ(view.head, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
  // The call names no active member; sending a pose is what makes it active.
  EXPECT_EQ(std::tuple(view.pose.z, view.pose.roll, view.pose.pitch, view.pose.active),
            std::tuple(0.03, 0.1, -0.2, true));
  EXPECT_EQ(view.mouth, 0.7);
}

// Covers a refusal that must leave no sound bit set, then the two ways a sound is stored: a plain
// one goes to the sound bits, a held one to the hold state.
TEST(Sound, NeedsAVoice) {
  CallRig mute;
  EXPECT_EQ(mute.call("robot.sound", R"({"tag":"greet"})"),
            refused("this robot has no voice: audio is disabled, or its bank is empty (run "
                    "`sounds ensure-bank`)"));
  EXPECT_EQ(mute.intents().sound_bits.load(), 0u);

  CallRig voiced({.voice = true});
  EXPECT_EQ(voiced.call("robot.sound", R"({"tag":"greet"})"), kAccepted);
  EXPECT_EQ(voiced.call("robot.sound", R"({"tag":"wheee","hold":true})"), kAccepted);
  // Only greet comes out here, as number 1. The held wheee is absent from this list and shows up
  // in the hold state instead.
  EXPECT_EQ(voiced.intents().take_sounds(), std::vector<std::uint8_t>{1});
  EXPECT_EQ(voiced.intents().hold_state(), HoldState::Fresh);
}

// Takes the expected angles from the same head geometry for the embedded model, so the test pins
// the call's plumbing and not the kinematics. Both the reply and the stored head intent must agree
// with it.
TEST(Look, AimsTheHeadAndAnswersTheAngles) {
  const auto& head = kinematics::HeadGeometry::for_embedded_model().head;
  struct Case {
    kinematics::Vec3 target;
    double neck_pitch;
  };
  // Straight ahead, off to the side and low, and behind (clamped).
  for (const Case c : {Case{{1.0, 0.0, 0.12739}, 0.0}, Case{{0.6, 0.3, -0.1}, 0.2},
                       Case{{-1.0, 0.05, 0.12739}, 0.0}}) {
    // A fresh rig per target keeps the head intent of one case from satisfying the next.
    CallRig rig;
    const auto expected = head.look_at(c.target, c.neck_pitch);
    // Doubled braces are literal braces to fmt. Its default format for doubles prints the shortest
    // text that reads back as the same value, so the call gets exactly the target used for the
    // expected angles.
    const std::string params = fmt::format(R"({{"x":{},"y":{},"z":{},"neck_pitch":{}}})",
                                           c.target.x, c.target.y, c.target.z, c.neck_pitch);
    const auto reply = json::parse(rig.call("robot.look", params));
    ASSERT_TRUE(reply.has_value());
    const json::Value wanted =
        json::Object{{"clamped", expected.clamped},
                     {"head", json::Object{{"head_pitch", expected.angles.head_pitch},
                                           {"head_roll", expected.angles.head_roll},
                                           {"head_yaw", expected.angles.head_yaw},
                                           {"neck_pitch", expected.angles.neck_pitch}}}};
    // The reply is parsed before comparing, so this check covers names and values but not the way
    // the text is laid out.
    EXPECT_EQ(*reply, wanted) << params;
    const auto& a = expected.angles;
    // The angles are listed in the intent's own order, neck pitch first, unlike the name order of
    // the object above.
    EXPECT_EQ(rig.intents().read().head,
              (std::array<double, 4>{a.neck_pitch, a.head_pitch, a.head_yaw, a.head_roll}));
  }
}

// Looks at the raw text, because the parsed comparison in the test above does not examine member
// order.
TEST(Look, WritesTheMembersInNameOrder) {
  CallRig rig;
  const std::string reply =
      rig.call("robot.look", R"({"x":-1,"y":0.05,"z":0.12739,"neck_pitch":0})");
  // The target lies behind the robot at x = -1, so the angles are clamped and the flag must say
  // so.
  EXPECT_TRUE(reply.starts_with(R"({"clamped":true,"head":{"head_pitch":)")) << reply;
  const auto roll = reply.find(R"("head_roll":)");
  const auto yaw = reply.find(R"("head_yaw":)");
  const auto neck = reply.find(R"("neck_pitch":)");
  EXPECT_TRUE(roll < yaw && yaw < neck) << reply;
}

// One robot.do call: the robot's state before it and what it must answer and request. The defaults
// describe a robot that is enabled, homed and upright, with no stand-up running and no gate error.
// Designated initializers must follow the declaration order, so a new field has to be placed where
// the cases below can still name it in sequence.
struct DoCase {
  const char* name;
  bool native_bus;
  const char* skill;
  ConfiguredModels models;
  bool enabled = true;
  bool homed = true;
  bool fallen = false;
  bool manual_standup = false;
  bool gate_refuses = false;
  // The LB check: none, or its age and whether the sample was usable.
  std::optional<zorl::Duration> check_age = std::nullopt;
  // Has an effect only when check_age is set, since without an age no check is stored at all.
  bool check_usable = true;
  // expected
  std::string reply = kAccepted;
  // Ordinary skills are requested through these bits, whereas the native bus's stand-up goes
  // through motion_request. A case expects at most one of the two.
  std::uint32_t skill_bits = 0;
  // Index of the skill in the configured list, so 0 is a real request and only nullopt means none.
  std::optional<std::uint64_t> motion_request = std::nullopt;

  // GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
  // of the raw bytes of the struct.
  friend void PrintTo(const DoCase& c, std::ostream* out) { *out << c.name; }
};

// Builds the model set of a robot that has a walking model. The order of the skills matters,
// because a skill's position in the list is the number used to request it.
ConfiguredModels with_skills(std::vector<std::string> skills, bool ground_pick = false,
                             bool sitstand = false) {
  ConfiguredModels models{"walk-v3"};
  if (ground_pick) models.ground_pick = "pick-v2";
  if (sitstand) models.sitstand = "sit-v1";
  models.skills = std::move(skills);
  return models;
}

// Gives s0, s1 and so on. A count of 31 ends at s30, whose index 30 is the first one beyond the 30
// skills that can be requested.
std::vector<std::string> numbered_skills(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("s" + std::to_string(i));
  return names;
}

class Do : public ::testing::TestWithParam<DoCase> {};

// Puts the rig into the state the case describes, makes the call, then checks the reply and both
// request channels. Checking both catches a skill sent down the wrong one.
TEST_P(Do, AnswersAndRequests) {
  const auto& c = GetParam();
  CallRig rig({.native_bus = c.native_bus});
  auto& shared = rig.shared();
  auto& intents = rig.intents();
  shared.models.emplace(c.models);
  // A new rig starts with the policy off, so nothing needs doing for a disabled case.
  if (c.enabled) intents.set_policy_enabled(true);
  shared.homed.store(c.homed);
  shared.fallen.store(c.fallen);
  shared.manual_standup.store(c.manual_standup);
  // This text comes back at the end of the refusal, after the fixed part of the message.
  if (c.gate_refuses) shared.deployment_error.emplace("no contract");
  // With no age given, home_check stays empty, which gets a different refusal from a check that is
  // too old.
  if (c.check_age) {
    control::HoldReadiness check;
    // The age is subtracted from the rig's clock, so 80ms means checked 80 ms ago and -5ms puts
    // the stamp 5 ms in the future.
    check.checked_at = rig.clock().now() - *c.check_age;
    check.usable = c.check_usable;
    shared.home_check.emplace(check);
  }
  EXPECT_EQ(rig.call("robot.do", std::string(R"({"skill":")") + c.skill + "\"}"), c.reply);
  EXPECT_EQ(intents.skill_bits.load(), c.skill_bits);
  // Only the skill index is compared; anything else the request carries is left out of the check.
  const auto request = intents.motion_request.load();
  EXPECT_EQ(request ? std::optional(request->skill) : std::nullopt, c.motion_request);
}

// Roulade is second in its list, hence bit 1. With the policy off, an unconfigured name still gets
// the policy answer, so that check comes first. On the native bus stand_test has its own rules: a
// fallen robot may use it with the policy off, away from home and during a manual stand-up.
// Without a fall it must be homed. Feedback 80 ms old passes and 100 ms old is refused, so the
// limit lies above 80 and no higher than 100. Elsewhere it is requested as bit 0 like any other
// skill.
INSTANTIATE_TEST_SUITE_P(
    Paths, Do,
    ::testing::Values(
        DoCase{.name = "configured_skill",
               .native_bus = false,
               .skill = "roulade",
               .models = with_skills({"kick_left", "roulade"}),
               .skill_bits = skill_bit(1)},
        DoCase{.name = "ground_pick_slot",
               .native_bus = true,
               .skill = "ground_pick",
               .models = with_skills({}, true),
               .skill_bits = SKILL_BIT_GROUND_PICK},
        DoCase{.name = "policy_off_before_the_name",
               .native_bus = false,
               .skill = "kick_left",
               .models = with_skills({}),
               .enabled = false,
               .reply = refused("the policy is not driving — press Start on the pad")},
        DoCase{
            .name = "not_homed",
            .native_bus = false,
            .skill = "kick_left",
            .models = with_skills({"kick_left"}),
            .homed = false,
            .reply = refused("the robot is still going to its home pose; try again in a moment")},
        DoCase{.name = "manual_standup_running",
               .native_bus = true,
               .skill = "kick_left",
               .models = with_skills({"kick_left"}),
               .manual_standup = true,
               .reply = refused("手动起身正在运行；Start 可取消回 HOME")},
        DoCase{.name = "gate",
               .native_bus = true,
               .skill = "kick_left",
               .models = with_skills({"kick_left"}),
               .gate_refuses = true,
               .reply = refused("模型部署配置不可用，采集继续；动作未接受：no contract")},
        DoCase{.name = "unknown_lists_the_bindable_skills",
               .native_bus = false,
               .skill = "kick_left",
               .models = with_skills({"roulade"}, true),
               .reply = refused("no skill named kick_left; this robot has ground_pick, roulade")},
        DoCase{.name = "unknown_on_a_robot_without_skills",
               .native_bus = false,
               .skill = "kick_left",
               .models = with_skills({}),
               .reply = refused("this robot has no skills configured")},
        DoCase{.name = "sit_toggle_without_its_model",
               .native_bus = false,
               .skill = "sit_toggle",
               .models = with_skills({"bow"}),
               .reply = refused("no skill named sit_toggle; this robot has bow")},
        DoCase{.name = "configured_past_the_request_bits",
               .native_bus = false,
               .skill = "s30",
               .models = with_skills(numbered_skills(31)),
               .reply = refused("skill s30 cannot be requested: only the first 30 configured "
                                "skills can be")},
        // The LB stand-up of the native bus.
        DoCase{.name = "stand_test_without_model",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"kick_left"}),
               .check_age = 0ms,
               .reply = refused("LB 起身模型未加载")},
        DoCase{.name = "stand_test_fallen_with_the_policy_off",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"kick_left", "stand_test"}),
               .enabled = false,
               .homed = false,
               .fallen = true,
               .manual_standup = true,
               .check_age = 80ms,
               .motion_request = 1},
        DoCase{.name = "stand_test_at_home_with_a_future_stamp",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .check_age = -5ms,
               .motion_request = 0},
        DoCase{.name = "stand_test_no_check_yet",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .reply = refused("LB 起身正在等待新鲜关节反馈和就绪 IMU")},
        DoCase{.name = "stand_test_stale_feedback",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .check_age = 100ms,
               .reply = refused(
                   "LB 起身需要新鲜、完整的关节反馈和已确认方向的就绪 IMU，请恢复后重新按键")},
        DoCase{.name = "stand_test_unusable_sample",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .check_age = 0ms,
               .check_usable = false,
               .reply = refused(
                   "LB 起身需要新鲜、完整的关节反馈和已确认方向的就绪 IMU，请恢复后重新按键")},
        DoCase{.name = "stand_test_on_the_way_home",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .homed = false,
               .check_age = 0ms,
               .reply = refused("卸力或回 HOME 途中，仅确认倒地后可按 LB 起身")},
        DoCase{.name = "stand_test_gate",
               .native_bus = true,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .gate_refuses = true,
               .check_age = 0ms,
               .reply = refused("模型部署配置不可用，采集继续；动作未接受：no contract")},
        // Off the native bus stand_test is an ordinary configured skill.
        DoCase{.name = "stand_test_elsewhere_is_a_skill",
               .native_bus = false,
               .skill = "stand_test",
               .models = with_skills({"stand_test"}),
               .manual_standup = true,
               .skill_bits = skill_bit(0)}),
    test::CaseName());

// One mode change: the state before it, the mode asked for, and the expected answer and request.
// The defaults describe a robot at home in walking mode, standing still, with both the walking and
// roller models present.
struct ModeCase {
  const char* name;
  const char* mode;
  // Mode number in use before the call: 0 is walk, 1 is what roller and roller_crouch ask for, and
  // 2 is roller_spin.
  std::uint8_t current = 0;
  bool walk_model = true;
  bool roller_installed = true;
  bool homed = true;
  bool walking = false;
  bool sitting = false;
  // expected
  std::string reply = kAccepted;
  // MODE_NONE means nothing was requested. It applies to refusals and also to the accepted answer
  // for a mode that is already selected.
  std::uint8_t requested = MODE_NONE;

  friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class SetMode : public ::testing::TestWithParam<ModeCase> {};

// Calls set_mode directly instead of going through the call table, so that the roller folder can
// be a temporary one whose contents the case controls.
TEST_P(SetMode, AnswersAndRequests) {
  const auto& c = GetParam();
  CallRig rig;
  auto& shared = rig.shared();
  // The walking model is the first member of the aggregate; nullopt there stands for a robot
  // without a policy.
  shared.models.emplace(
      ConfiguredModels{c.walk_model ? std::optional<std::string>("walk-v3") : std::nullopt});
  shared.locomotion_mode.store(c.current);
  shared.homed.store(c.homed);
  shared.walking.store(c.walking);
  shared.sitting.store(c.sitting);
  const auto roller = rig.folder() / "roller";
  // An installed set is three model folders with three files each, nine files in all. Their
  // content is a single letter, yet the accepted cases pass, so no model is loaded to answer the
  // call.
  if (c.roller_installed) {
    for (const char* model : {"swizzle", "crouch", "spin"}) {
      for (const char* file : {"policy.onnx", "manifest.json", "deployment-contract.json"}) {
        rig.folder().write(std::string("roller/") + model + "/" + file, "x");
      }
    }
  }
  EXPECT_EQ(json::to_string(motion::set_mode(shared, rig.intents(), c.mode, roller).to_value()),
            c.reply);
  // Read after every case, so a refusal that still queued a mode change would fail here.
  EXPECT_EQ(rig.intents().mode_request.load(), c.requested);
}

// Moving between walk and a roller mode is accepted while walking, but a change from one roller
// mode to another needs a homed, still robot that is not sitting. Going back to walk does not need
// the roller files. With no walking model the answer is a refusal even though walk is the current
// mode, so that check precedes the test for an unchanged mode. Asking for roller_crouch while in
// mode 1 is accepted with a reason and no request.
INSTANTIATE_TEST_SUITE_P(
    Paths, SetMode,
    ::testing::Values(
        ModeCase{.name = "roller_from_walk", .mode = "roller", .requested = 1},
        ModeCase{.name = "crouch_from_walk_while_walking",
                 .mode = "roller_crouch",
                 .walking = true,
                 .requested = 1},
        ModeCase{.name = "spin_from_crouch", .mode = "roller_spin", .current = 1, .requested = 2},
        ModeCase{.name = "walk_from_spin_while_walking",
                 .mode = "walk",
                 .current = 2,
                 .roller_installed = false,
                 .walking = true,
                 .requested = 0},
        ModeCase{.name = "capitalised",
                 .mode = "Roller",
                 .reply = refused("mode must be walk, roller, roller_crouch or roller_spin")},
        ModeCase{
            .name = "no_walk_model",
            .mode = "walk",
            .walk_model = false,
            .reply = refused("no policy on this robot, so there is nothing to switch between")},
        ModeCase{.name = "roller_not_installed",
                 .mode = "roller_spin",
                 .roller_installed = false,
                 .reply = refused(
                     "roller ONNX models are not installed; original walking policy unchanged")},
        ModeCase{.name = "same_roller_mode_at_home",
                 .mode = "roller_crouch",
                 .current = 1,
                 .reply = R"({"accepted":true,"reason":"mode already selected"})"},
        ModeCase{.name = "same_walk_mode",
                 .mode = "walk",
                 .walking = true,
                 .reply = R"({"accepted":true,"reason":"mode already selected"})"},
        ModeCase{.name = "roller_change_while_walking",
                 .mode = "roller_crouch",
                 .current = 1,
                 .walking = true,
                 .reply = refused("roller change requires stationary HOME with no active skill")},
        ModeCase{.name = "roller_change_while_sitting",
                 .mode = "roller_spin",
                 .current = 1,
                 .sitting = true,
                 .reply = refused("roller change requires stationary HOME with no active skill")},
        ModeCase{.name = "roller_change_away_from_home",
                 .mode = "roller",
                 .current = 2,
                 .homed = false,
                 .reply = refused("roller change requires stationary HOME with no active skill")}),
    test::CaseName());

// Through the table, the installed roller models are looked for where the
// robot keeps them; this machine has none.
TEST(SetMode, TheCallLooksForTheInstalledRollerModels) {
  // Goes through the call table, where the folder is not passed in by the test. The result
  // therefore depends on the machine: with roller models installed in the robot's usual place, the
  // first call would not be refused.
  CallRig rig;
  rig.shared().models.emplace(ConfiguredModels{"walk-v3"});
  EXPECT_EQ(rig.call("robot.setMode", R"({"mode":"roller"})"),
            refused("roller ONNX models are not installed; original walking policy unchanged"));
  // Walk is the mode a new rig starts in and the refused call did not change it, so this is a
  // request for the current mode. It succeeds without any roller files.
  EXPECT_EQ(rig.call("robot.setMode", R"({"mode":"walk"})"),
            R"({"accepted":true,"reason":"mode already selected"})");
}

}  // namespace
}  // namespace gaitd
