/*
 * Runs the control loop on a fake body, tick by tick, and checks how mode switches and policy
 * changes are accepted, refused, held back until the robot is Home and then swapped in. A test
 * posts a request through intents_, ticks the loop so that it is picked up, and reads back the log
 * lines, the joint targets and the values in shared(). The loads of policy changes wait behind
 * loads_: open() lets them finish, wait_all() waits until they have, and a later tick takes up the
 * result. Going Home takes 101 ticks, counting the one that accepts the request, and several tick
 * counts rest on that.
 */
#include "gaitd/loop/motion/policy_change.hpp"

#include <gtest/gtest.h>

#include "policy_loop_fixture.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control::test {
namespace {

namespace policy = zorl_control::policy;
using policy::SlotChange;

constexpr std::uint8_t WALK = policy::MODE_WALK;
// CROUCH and SPIN are both roller modes. They resolve to the same walk model, the one under
// "swizzle", and differ in the model that fills the ground_pick slot.
constexpr std::uint8_t CROUCH = policy::MODE_ROLLER_CROUCH;
constexpr std::uint8_t SPIN = policy::MODE_ROLLER_SPIN;

class PolicyChange : public PolicyLoop {
 protected:
  // A policy section that runs `walk` and nothing else, or `stand` beside it.
  void write_params_running(const std::filesystem::path& walk,
                            const std::filesystem::path& stand = "none") {
    // The paths go into the text unescaped, so they must hold no quote or backslash, which TOML
    // would read as syntax inside such a string.
    std::string text =
        "[policy]\nwalk = \"" + walk.string() + "\"\nstand = \"" + stand.string() + "\"\n";
    // These slots are written out as "none" because leaving one out does not switch it off: a
    // reload would bring it back unset, which stands for its default.
    for (const char* slot : {"sitstand", "ground_pick", "kick_left", "kick_right", "roulade"}) {
      text += std::string(slot) + " = \"none\"\n";
    }
    folder_.write("gaitd.toml", text);
  }
  SlotChange set_slot(gaitd_params::SlotId slot, const std::filesystem::path& path) {
    return SlotChange{SlotChange::Set{slot, path}};
  }
  const policy::PolicyController& controller(const ControlLoop<FakeBody>& loop) const {
    // Needs a loop that has a controller, which is not a given: a change that switches policies
    // off leaves none. The reference belongs to the controller of the moment, so fetch it again
    // after a swap.
    return *loop.policy().controller();
  }
  std::filesystem::path walk_model(const ControlLoop<FakeBody>& loop) const {
    // Reads what the loop has resolved and put in force, not what was last asked for, so after a
    // failed load it still gives the old path.
    return loop.policy().resolved().walk;
  }
};

// A limp robot has no pose to leave, so a switch needs no homing and is over within the tick that
// takes the request. That is why a case can send one request per tick and expect complete sets of
// log lines.
TEST_F(PolicyChange, ModeRequestsWhileLimp) {
  make_roller_models();
  struct Case {
    const char* label;
    std::vector<std::uint8_t> modes;  // one request per tick
    bool audio;
    std::vector<std::string> lines;
    // All clips waiting after the last request: entering a roller mode queues two, and the trip to
    // roller and back to walk ends with three.
    std::vector<std::string> chirps;
    std::uint8_t mode_after;
  };
  const std::string swap =
      "mode switch: swapping the policies now; the robot is limp and stays limp";
  const std::vector<Case> cases = {
      {"the mode in force", {WALK}, true, {"already in that mode; nothing to switch"}, {}, WALK},
      {"to roller",
       {CROUCH},
       true,
       {swap, "policy loaded", "mode switch complete"},
       {"chirp", "chirp"},
       CROUCH},
      {"to roller and back to walk",
       {SPIN, WALK},
       true,
       {swap, "policy loaded", "mode switch complete", swap, "policy loaded",
        "mode switch complete"},
       {"chirp", "chirp", "chirp"},
       WALK},
      {"without a sound player",
       {CROUCH},
       false,
       {swap, "policy loaded", "mode switch complete"},
       {},
       CROUCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The shared mode outlives the loop of one case. Without this reset, the case after "to
    // roller" would start in CROUCH.
    shared().locomotion_mode.store(WALK);
    params_.audio.enabled = c.audio;
    // The new variable hides the fixture method of the same name already in its own initializer,
    // so the call has to go through this.
    auto loop = this->loop();
    ASSERT_TRUE(loop.start());
    loop.tick();
    // Capturing begins only after the start and a first tick, which keeps start-up lines out of
    // the exact comparison below.
    zorl::log::Capture capture;
    for (std::uint8_t mode : c.modes) {
      intents_.request_mode(mode);
      loop.tick();
    }
    EXPECT_EQ(loop_lines(capture), c.lines);
    EXPECT_EQ(loop.clips().waiting(), c.chirps);
    EXPECT_EQ(shared().locomotion_mode.load(), c.mode_after);
    EXPECT_EQ(loop.policy().mode(), MotionMode::limp) << "the robot stays limp";
    EXPECT_FALSE(body_.state.torque);
    EXPECT_FALSE(loop.changes().switch_pending());
    const bool roller = c.mode_after != WALK;
    // Compares two truth values, so it checks both directions: the swizzle model must be in force
    // in a roller mode and must not be in walk mode.
    EXPECT_EQ(walk_model(loop) == roller_dir() / "swizzle" / "policy.onnx", roller);
    EXPECT_EQ(loop.policy().resolved().ground_pick,
              roller ? std::optional(roller_dir() / (c.mode_after == SPIN ? "spin" : "crouch") /
                                     "policy.onnx")
                     : std::nullopt);
  }
}

TEST_F(PolicyChange, SwitchWhileReadyGoesHomeFirstThenDrivesTheNewPolicies) {
  make_roller_models();
  auto loop = walking();
  // Kept for the end of the test, where different targets show that another model has taken over.
  const Joints walked = targets();
  zorl::log::Capture capture;
  intents_.request_mode(CROUCH);
  loop.tick();
  EXPECT_EQ(loop.policy().mode(), MotionMode::homing) << "homing starts in the same tick";
  EXPECT_EQ(behaviour(), "homing");
  // Together with the tick above this makes 100 ticks, one short of arrival. Until then the switch
  // stays pending and the published mode is still WALK, so nobody is told of a mode whose models
  // are not in force yet.
  ticks(loop, 99);
  EXPECT_TRUE(loop.changes().switch_pending());
  EXPECT_EQ(shared().locomotion_mode.load(), WALK);
  loop.tick();  // 2 s: the ramp is over
  EXPECT_FALSE(loop.changes().switch_pending());
  EXPECT_EQ(loop.policy().mode(), MotionMode::ready);
  // On the tick of arrival the targets are exactly Home even though the new policies are already
  // loaded. They drive from the tick after, hence the extra tick before the behaviour is checked.
  EXPECT_EQ(targets(), zorl_control::deployment::home_pose());
  EXPECT_EQ(loop_lines(capture),
            (std::vector<std::string>{"mode switch: going home before loading the other policies",
                                      "policy loaded", "mode switch complete",
                                      "at the home pose; the policy has the robot"}));
  const auto complete = capture.with_message("mode switch complete");
  // The log names the kind of mode, not the exact one: CROUCH is reported as "roller".
  EXPECT_EQ(*complete[0].field("mode"), "roller");
  EXPECT_EQ(
      *capture.with_message("mode switch: going home before loading the other policies")[0].field(
          "to"),
      "roller");
  EXPECT_EQ(shared().locomotion_mode.load(), CROUCH);
  loop.tick();
  EXPECT_EQ(behaviour(), "walk");
  EXPECT_NE(targets(), walked) << "the roller's own model drives";
}

TEST_F(PolicyChange, RequestsWhileAChangeIsInFlightAreDropped) {
  make_roller_models();
  auto loop = walking();
  zorl::log::Capture capture;
  // CROUCH stays pending through the ramp, which gives the next three ticks a switch in flight to
  // collide with.
  intents_.request_mode(CROUCH);
  loop.tick();
  ASSERT_TRUE(loop.changes().switch_pending());
  intents_.request_mode(SPIN);
  loop.tick();
  intents_.request_policy_change(SlotChange{SlotChange::Reload{}});
  loop.tick();
  EXPECT_TRUE(loop.changes().busy());
  intents_.request_mode(WALK);  // the mode in force: that rule comes first
  loop.tick();
  // The reload above was dropped before it could start a load, and the mode switch does not count
  // as one here either.
  EXPECT_EQ(loads_.started(), 0);
  // Four ticks have passed since the switch was asked for, counting its own, so 97 more reach the
  // 101 that homing takes. The dropped requests must not have restarted or stretched the ramp.
  ticks(loop, 97);
  EXPECT_EQ(shared().locomotion_mode.load(), CROUCH) << "the first switch went on";

  // The same refusals while a slot change loads.
  write_params_running(params_.policy.walk.value());
  intents_.request_policy_change(SlotChange{SlotChange::Reload{}});
  loop.tick();
  // The load cannot finish, as this test never opens loads_, so the change stays in flight for the
  // two requests that follow.
  ASSERT_TRUE(loop.changes().load_pending());
  // CROUCH is in force by now, so WALK is a real switch and meets the rule about loading. Asking
  // for CROUCH would only get the answer that it is already in that mode.
  intents_.request_mode(WALK);
  loop.tick();
  intents_.request_policy_change(SlotChange{SlotChange::ResetAll{}});
  loop.tick();
  // The one load belongs to the accepted reload; the reset of all slots was dropped without
  // starting another.
  EXPECT_EQ(loads_.started(), 1);

  std::vector<std::string> refusals;
  // The capture also holds the progress lines of the accepted switch and reload. Only the refusals
  // are picked out, in order, so each of the five refused requests must have left its own line.
  for (const std::string& line : loop_lines(capture)) {
    if (line.find("in flight") != std::string::npos || line.starts_with("already") ||
        line.starts_with("mode switch refused")) {
      refusals.push_back(line);
    }
  }
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "a mode switch is already in flight",
                          "a policy change is already in flight; ignoring this one",
                          "already in that mode; nothing to switch",
                          "mode switch refused: a policy change is still loading; ask again when "
                          "it lands",
                          "a policy change is already in flight; ignoring this one",
                      }));
}

TEST_F(PolicyChange, NothingStartsWhileTheRobotShutsDown) {
  // With a sitstand model available, a walking robot sits down before it powers off, while one
  // that never stood up powers off at once. The two cases cover both stages of a shutdown.
  params_.policy.sitstand = model("sitstand.onnx", 0.3f);
  struct Case {
    const char* label;
    bool walking;  // then the robot sits down first
  };
  for (const Case& c : {Case{"sitting down before power-off", true}, Case{"powering off", false}}) {
    SCOPED_TRACE(c.label);
    auto loop = c.walking ? walking() : this->loop();
    if (!c.walking) {
      ASSERT_TRUE(loop.start());
    }
    intents_.request_shutdown();
    loop.tick();
    ASSERT_EQ(loop.lifecycle().sitting_down(), c.walking);
    ASSERT_EQ(loop.lifecycle().powering_off(), !c.walking);
    zorl::log::Capture capture;
    // Both requests are posted before a single tick, so that tick has to refuse them both. The
    // expected lines also fix the order: the mode request is answered first.
    intents_.request_mode(CROUCH);
    intents_.request_policy_change(SlotChange{SlotChange::ResetAll{}});
    loop.tick();
    EXPECT_EQ(loop_lines(capture),
              (std::vector<std::string>{"mode switch refused: the robot is shutting down",
                                        "policy change refused: the robot is shutting down"}));
    EXPECT_FALSE(loop.changes().switch_pending());
    EXPECT_FALSE(loop.changes().load_pending());
    // A refused change is still described in the log, so an operator can tell which request was
    // lost.
    EXPECT_EQ(*capture.with_message("policy change refused: the robot is shutting down")[0].field(
                  "change"),
              "all slots reset");
  }
}

TEST_F(PolicyChange, ShutdownDropsASwitchThatWaitsForHoming) {
  make_roller_models();
  auto loop = walking();
  intents_.request_mode(CROUCH);
  loop.tick();
  ASSERT_TRUE(loop.changes().switch_pending());
  zorl::log::Capture capture;
  intents_.request_shutdown();
  // The switch would have completed 100 ticks after the one that took it. 110 ticks go past that
  // point, so the missing "complete" line shows that it was dropped and not merely late.
  ticks(loop, 110);
  EXPECT_EQ(capture.with_message("mode switch dropped: the robot is shutting down").size(), 1u);
  EXPECT_TRUE(capture.with_message("mode switch complete").empty());
  EXPECT_EQ(shared().locomotion_mode.load(), WALK);
}

// Whether a change replaces what drives decides between going Home first and
// swapping where the robot stands.
TEST_F(PolicyChange, ChangeGoesHomeOnlyWhenItReplacesTheDrivingNetwork) {
  const auto sitstand = model("sitstand.onnx", 0.3f);
  const auto other_walk = model("other_walk.onnx", 0.25f);
  const std::string replaces =
      "policy change replaces the network driving: going home before swapping";
  const std::string in_place = "policy change leaves the network driving alone: swapping in place";
  // The loop always starts limp. The other three setups first walk, and seated and reads_lost are
  // then reached from walking.
  enum class Setup { limp, walking, seated, reads_lost };
  struct Case {
    const char* label;
    Setup setup;
    SlotChange change;
    std::string line;
    std::string driving;
    bool homing;
  };
  const std::vector<Case> cases = {
      {"sitstand while walking", Setup::walking, set_slot(gaitd_params::SlotId::sitstand, sitstand),
       in_place, "walk", false},
      {"walk while walking", Setup::walking, set_slot(gaitd_params::SlotId::walk, other_walk),
       replaces, "walk", true},
      {"reload while walking", Setup::walking, SlotChange{SlotChange::Reload{}}, replaces, "walk",
       true},
      {"reload while seated", Setup::seated, SlotChange{SlotChange::Reload{}}, in_place, "seated",
       false},
      {"walk while limp", Setup::limp, set_slot(gaitd_params::SlotId::walk, other_walk), in_place,
       "nothing", false},
      // The policy drove the tick before, but this tick has no sample to
      // start homing from.
      {"reload with the reads lost", Setup::reads_lost, SlotChange{SlotChange::Reload{}}, replaces,
       "walk", false},
  };
  params_.policy.sitstand = sitstand;
  // The file names another walk model and sets sitstand to "none". A reload while seated therefore
  // changes the sitstand slot too, and is still expected to swap in place.
  write_params_running(other_walk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case ends with the loads let through, so they are held back again here. Otherwise the
    // load could finish before the checks that expect it to be pending.
    loads_.close();
    // The intents are shared by all cases, and an earlier one may have left the policy enabled.
    // The limp case would then go Home and not stay limp.
    intents_.set_policy_enabled(false);
    auto loop = this->loop();
    ASSERT_TRUE(loop.start());
    loop.tick();
    if (c.setup != Setup::limp) {
      intents_.set_policy_enabled(true);
      // 101 ticks bring the robot Home, and one more lets the walk model drive.
      ticks(loop, 102);
      ASSERT_EQ(behaviour(), "walk");
    }
    if (c.setup == Setup::seated) {
      intents_.skill_bits.fetch_or(SKILL_BIT_SIT_TOGGLE);
      ticks(loop, 2);
      ASSERT_EQ(behaviour(), "sit");
    }
    if (c.setup == Setup::reads_lost) {
      // Three failed reads are used up while coasting, and the fourth falls on the tick that takes
      // the request. The driving network is then still "walk", but homing has no sample to start
      // from.
      body_.state.read_failures_left = 4;
      ticks(loop, 3);  // coasting on the last sample, still driving
    }
    zorl::log::Capture capture;
    intents_.request_policy_change(c.change);
    loop.tick();
    const auto lines = capture.with_message(c.line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].field("driving"), c.driving);
    EXPECT_EQ(*lines[0].field("change"), c.change.text());
    EXPECT_EQ(loop.policy().mode() == MotionMode::homing, c.homing);
    EXPECT_TRUE(loop.changes().load_pending());
    loads_.open();
    loads_.wait_all();
    // After homing starts, 100 ticks finish the ramp and the swap waits for that. Without homing
    // the next tick takes up the finished load.
    ticks(loop, c.homing ? 101 : 1);
    const auto complete = capture.with_message("policy change complete");
    ASSERT_EQ(complete.size(), 1u);
    // The field follows the decision, not the movement: with the reads lost the robot never goes
    // Home, yet in_place is "false" because the driving network was replaced.
    EXPECT_EQ(*complete[0].field("in_place"), c.line == in_place ? "true" : "false");
    EXPECT_EQ(*complete[0].field("loaded"), "true");
    EXPECT_FALSE(loop.changes().busy());
    ticks(loop, 1);
  }
}

TEST_F(PolicyChange, ReloadWhileWalkingWaitsAtHomeForTheResult) {
  const auto other_walk = model("other_walk.onnx", 0.25f);
  write_params_running(other_walk);
  auto loop = walking();
  const Joints walked = targets();
  zorl::log::Capture capture;
  intents_.request_policy_change(SlotChange{SlotChange::Reload{}});
  loop.tick();
  ticks(loop, 150);  // a second past the end of the ramp
  EXPECT_EQ(loop.policy().mode(), MotionMode::homing) << "waiting at Home";
  EXPECT_EQ(targets(), zorl_control::deployment::home_pose());
  EXPECT_TRUE(capture.with_message("at the home pose; the policy has the robot").empty());

  loads_.open();
  loads_.wait_all();
  // With the ramp long over, only the result was missing, so this one tick swaps the controller
  // and makes the robot ready. The targets stay at Home until the next tick.
  loop.tick();
  EXPECT_EQ(loop.policy().mode(), MotionMode::ready);
  EXPECT_EQ(targets(), zorl_control::deployment::home_pose());
  const auto complete = capture.with_message("policy change complete");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(*complete[0].field("change"), "reload");
  EXPECT_EQ(*complete[0].field("in_place"), "false");
  EXPECT_EQ(walk_model(loop), other_walk);
  // The published name is the bare file name, while the resolved policy keeps the full path.
  EXPECT_EQ(shared().models.load()->walk, std::optional<std::string>("other_walk.onnx"));
  loop.tick();
  EXPECT_EQ(behaviour(), "walk");
  EXPECT_NE(targets(), walked) << "the reloaded model drives";
}

TEST_F(PolicyChange, InPlaceSwapKeepsTheRunningSkillAndTheRecurrentState) {
  params_.policy.walk = recurrent_model("walk_rnn.onnx");
  params_.policy.skill = {skill("wave", 0.4f, 5.0)};
  const auto sitstand = model("sitstand.onnx", 0.3f);
  struct Case {
    const char* label;
    bool skill_running;
    std::string driving;
  };
  for (const Case& c : {Case{"walking", false, "walk"}, Case{"in a skill", true, "wave"}}) {
    SCOPED_TRACE(c.label);
    // The case before left the loads open, and this one needs the old controller to stay until its
    // state has been read.
    loads_.close();
    auto loop = walking();
    if (c.skill_running) {
      intents_.skill_bits.fetch_or(skill_bit(0));
      ticks(loop, 5);
      ASSERT_EQ(behaviour(), "wave");
    }
    zorl::log::Capture capture;
    intents_.request_policy_change(set_slot(gaitd_params::SlotId::sitstand, sitstand));
    loop.tick();
    // The policy pauses, so the state seen after the swap is the carried one.
    body_.state.imu_converged = false;
    loop.tick();
    const policy::PolicyController& before = controller(loop);
    // The old controller must lack the sitstand model, or finding it later would not prove that a
    // new controller is in place.
    ASSERT_FALSE(before.policies().find(policy::ModelKind::sitstand, 0));
    const auto* walk_before = before.policies().find(policy::ModelKind::walk, 0);
    // The state is copied out before the load is let through, because the pointer leads into the
    // controller that the swap replaces.
    const std::vector<float> h(walk_before->h_state().begin(), walk_before->h_state().end());
    const policy::ScriptedMove move = before.scripted_move();
    const auto label = before.active_label();
    loads_.open();
    loads_.wait_all();
    loop.tick();
    const auto in_place =
        capture.with_message("policy change leaves the network driving alone: swapping in place");
    ASSERT_EQ(in_place.size(), 1u);
    EXPECT_EQ(*in_place[0].field("driving"), c.driving);
    ASSERT_EQ(capture.with_message("policy change complete").size(), 1u);
    const policy::PolicyController& after = controller(loop);
    ASSERT_TRUE(after.policies().find(policy::ModelKind::sitstand, 0)) << "the new controller";
    EXPECT_EQ(after.scripted_move().phase, move.phase);
    EXPECT_EQ(after.scripted_move().remaining_s, move.remaining_s);
    EXPECT_EQ(after.active_label(), label);
    if (!c.skill_running) {
      const auto* walk_after = after.policies().find(policy::ModelKind::walk, 0);
      const std::vector<float> carried(walk_after->h_state().begin(), walk_after->h_state().end());
      EXPECT_EQ(carried, h);
      EXPECT_NE(carried, std::vector<float>(h.size(), 0.0f)) << "a state worth carrying";
    }
    // The body is shared by the cases, and with the IMU still unconverged the next one could not
    // start walking.
    body_.state.imu_converged = true;
  }
}

TEST_F(PolicyChange, BrokenParameterFileOnReloadKeepsWhatRuns) {
  folder_.write("gaitd.toml", "[policy\nwalk = ");
  auto loop = walking();
  zorl::log::Capture capture;
  intents_.request_policy_change(SlotChange{SlotChange::Reload{}});
  loop.tick();
  // The file is read in the tick that takes the request. A parse error ends the change there,
  // before the loop decides on homing or starts a load, so the robot walks on without a pause.
  EXPECT_EQ(loop_lines(capture),
            (std::vector<std::string>{"reload: config will not parse; keeping what is running"}));
  const auto error = capture.with_message("reload: config will not parse; keeping what is running");
  EXPECT_EQ(*error[0].field("path"), params_path().string());
  EXPECT_EQ(loads_.started(), 0);
  EXPECT_FALSE(loop.changes().load_pending());
  EXPECT_EQ(behaviour(), "walk");
}

TEST_F(PolicyChange, FailedLoadKeepsTheRunningPolicyAndTellsWhy) {
  const auto broken = folder_.write("broken.onnx", "not a model");
  struct Case {
    const char* label;
    SlotChange change;
    // Decides where the error must show up: a failed change of one slot is kept with that slot,
    // and a failed reload in change_error. The other place must stay empty.
    bool slot_problem;  // else the change error
  };
  write_params_running(broken);
  for (const Case& c : {Case{"one slot", set_slot(gaitd_params::SlotId::walk, broken), true},
                        Case{"reload", SlotChange{SlotChange::Reload{}}, false}}) {
    SCOPED_TRACE(c.label);
    // Shared between the cases, so an error left by an earlier one would be mistaken for a new
    // one.
    shared().change_error.reset();
    auto loop = walking();
    const auto walk_before = walk_model(loop);
    zorl::log::Capture capture;
    intents_.request_policy_change(c.change);
    loop.tick();
    loads_.open();
    loads_.wait_all();
    // Replacing the walk model sends the robot Home first, and a failure does not cut that short.
    // These 100 ticks and the one that took the request complete the ramp.
    ticks(loop, 100);
    EXPECT_EQ(loop.policy().mode(), MotionMode::ready) << "Ready again once Home";
    const auto failed =
        capture.with_message("policy change failed; keeping the policy that was running");
    ASSERT_EQ(failed.size(), 1u);
    const std::string error = *failed[0].field("error");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(walk_model(loop), walk_before);
    const auto sources = shared().slot_sources.load();
    // Entry 0 is the walk slot, the one the first case changes. Its text must be the very error
    // that was logged.
    EXPECT_EQ((*sources)[0].error, c.slot_problem ? std::optional(error) : std::nullopt);
    const auto change_error = shared().change_error.load();
    EXPECT_EQ(change_error ? std::optional(*change_error) : std::nullopt,
              c.slot_problem ? std::nullopt : std::optional(error));
    loop.tick();
    EXPECT_EQ(behaviour(), "walk") << "the old controller drives again";
  }
}

// A reload while seated swaps in place, even when the file switches policies
// off; the controller is gone in the very tick the enable is cleared.
TEST_F(PolicyChange, InPlaceSwapToNoControllerHoldsHome) {
  params_.policy.sitstand = model("sitstand.onnx", 0.3f);
  folder_.write("gaitd.toml", "[policy]\nenabled = false\n");
  auto loop = walking();
  // Sitting down first matters: a reload while walking would go Home before swapping, and the
  // in-place path would not be reached.
  intents_.skill_bits.fetch_or(SKILL_BIT_SIT_TOGGLE);
  ticks(loop, 2);
  ASSERT_EQ(behaviour(), "sit");
  zorl::log::Capture capture;
  intents_.request_policy_change(SlotChange{SlotChange::Reload{}});
  loop.tick();
  ASSERT_EQ(
      capture.with_message("policy change leaves the network driving alone: swapping in place")
          .size(),
      1u);
  loads_.open();
  loads_.wait_all();
  intents_.set_policy_enabled(false);
  loop.tick();
  const auto complete = capture.with_message("policy change complete");
  ASSERT_EQ(complete.size(), 1u);
  // The change completes without an error, but "loaded" is "false" because the new configuration
  // has no controller. With nothing left to drive, the loop holds the Home pose.
  EXPECT_EQ(*complete[0].field("loaded"), "false");
  EXPECT_FALSE(loop.policy().controller());
  EXPECT_EQ(behaviour(), "held");
  EXPECT_EQ(targets(), zorl_control::deployment::home_pose());
  EXPECT_EQ(shared().models.load()->walk, std::nullopt) << "policies are off";
}

// After a reload the slot table shows what the check of the file found, and
// nothing of what came before it.
TEST_F(PolicyChange, ReloadReplacesTheSlotProblemsWithWhatItsCheckFound) {
  const auto broken = folder_.write("broken.onnx", "not a model");
  // The walk model stays a good one so that the reload itself succeeds. Only stand is bad, and
  // since sitstand is "none" in the file, its earlier problem has to disappear.
  write_params_running(params_.policy.walk.value(), folder_ / "missing.onnx");
  loads_.open();
  auto loop = this->loop();
  ASSERT_TRUE(loop.start());
  const std::size_t stand = gaitd_params::SlotId::stand;
  const std::size_t sitstand = gaitd_params::SlotId::sitstand;
  // The order matters, and both changes run on one loop: the set leaves a problem on sitstand,
  // which the reload must clear while it records the one on stand.
  for (const SlotChange& change :
       {set_slot(gaitd_params::SlotId::sitstand, broken), SlotChange{SlotChange::Reload{}}}) {
    SCOPED_TRACE(change.text());
    intents_.request_policy_change(change);
    loop.tick();
    loads_.wait_all();
    loop.tick();
    ASSERT_FALSE(loop.changes().load_pending());
    const auto sources = shared().slot_sources.load();
    const bool reloaded = std::holds_alternative<SlotChange::Reload>(change.change);
    EXPECT_EQ((*sources)[sitstand].error.has_value(), !reloaded);
    EXPECT_EQ((*sources)[stand].error.has_value(), reloaded);
    if (reloaded) {
      EXPECT_TRUE((*sources)[stand].error->starts_with("reading ")) << *(*sources)[stand].error;
    }
  }
}

}  // namespace
}  // namespace gaitd::control::test
