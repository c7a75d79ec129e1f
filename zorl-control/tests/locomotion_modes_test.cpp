// Walk and roller modes: the roller slot table, the installed-models check
// and the all-or-nothing switch, over a roller folder in a temporary place.
#include "zorl_control/policy/locomotion_modes.hpp"

#include <gtest/gtest.h>

#include "policy_slots_fixtures.hpp"
#include "zorl/log.hpp"
#include "zorl_control/policy/policy_loader.hpp"

namespace zorl_control {
namespace {

namespace fs = std::filesystem;
using gaitd_params::Mode;
using gaitd_params::PolicyParams;
using gaitd_params::ResolvedPolicyParams;

TEST(RollerSlots, SpinAndCrouchTakeOverWalkAndGroundPick) {
  ResolvedPolicyParams walk_mode;
  walk_mode.walk = "/data/walk.onnx";
  walk_mode.stand = fs::path("/data/stand.onnx");
  walk_mode.sitstand = fs::path("/data/sit.onnx");
  walk_mode.skills = {gaitd_params::SkillDef{.name = "kick_left", .duration = 0.5}};
  walk_mode.head_lowpass = 0.5;
  walk_mode.legs_lowpass = 0.7;
  walk_mode.action_scale = 0.8;
  walk_mode.ground_pick_gain_ratio = 0.6;
  // In walk mode the call changes nothing, although 2 is a valid roller choice: the mode in the
  // params decides, not the number alone.
  EXPECT_EQ(roller::apply_slots(walk_mode, 2), walk_mode);

  ResolvedPolicyParams in_roller = walk_mode;
  in_roller.mode = Mode::roller;

  ResolvedPolicyParams spin = roller::apply_slots(in_roller, 2);
  EXPECT_EQ(spin.walk, fs::path("/opt/robot/vozuzoz-or5-i5/roller/swizzle/policy.onnx"));
  EXPECT_EQ(spin.ground_pick, fs::path("/opt/robot/vozuzoz-or5-i5/roller/spin/policy.onnx"));
  // The walk set's stand model and both low-pass values are dropped and the scale goes back to
  // 1.0, so walk tuning does not leak into the roller models.
  EXPECT_FALSE(spin.stand);
  EXPECT_EQ(spin.action_scale, 1.0);
  EXPECT_FALSE(spin.head_lowpass);
  EXPECT_FALSE(spin.legs_lowpass);
  EXPECT_EQ(spin.ground_pick_period, 4.0);
  EXPECT_EQ(spin.ground_pick_end_phase, 0.7);
  EXPECT_EQ(spin.ground_pick_action_scale, 1.0);
  // Everything else stays as resolved.
  EXPECT_EQ(spin.sitstand, walk_mode.sitstand);
  EXPECT_EQ(spin.skills, walk_mode.skills);
  EXPECT_EQ(spin.ground_pick_gain_ratio, 0.6);

  // Only 2 picks spin. 1 gives crouch, and so do 0 and 7, so a number outside the known range
  // still ends with a complete pair of models. Crouch also has its own period and action scale.
  for (std::uint8_t other : {1, 0, 7}) {
    ResolvedPolicyParams crouch = roller::apply_slots(in_roller, other, "/r");
    EXPECT_EQ(crouch.walk, fs::path("/r/swizzle/policy.onnx"));
    EXPECT_EQ(crouch.ground_pick, fs::path("/r/crouch/policy.onnx"));
    EXPECT_EQ(crouch.ground_pick_period, 5.0);
    EXPECT_EQ(crouch.ground_pick_action_scale, 0.8);
  }
}

TEST(RollerModels, InstalledOnlyWhenEveryFileIsThere) {
  ::testing::TempFolder dir("roller");
  const fs::path roller = dir / "roller";
  // Nothing has been written below this path yet, which has to read as "not installed" and not as
  // an error.
  EXPECT_FALSE(roller::models_installed(roller));
  for (const char* model : {"swizzle", "crouch", "spin"}) {
    for (const char* file : {"policy.onnx", "manifest.json", "deployment-contract.json"}) {
      dir.write(std::string("roller/") + model + "/" + file, "x");
    }
  }
  EXPECT_TRUE(roller::models_installed(roller));
  // One manifest gone out of nine files is enough to turn the answer, even with all three networks
  // still in place.
  fs::remove(roller / "spin" / "manifest.json");
  EXPECT_FALSE(roller::models_installed(roller));
}

// A loop already running in walk mode with a built controller, next to a complete set of roller
// networks. Each test changes one thing, calls `switch_to`, and compares the loop and the
// published cells with what they held before.
class ModeSwitch : public policy::fixtures::ModelFiles {
 protected:
  void SetUp() override {
    ModelFiles::SetUp();
    roller_ = dir_ / "roller";
    for (const char* folder : {"swizzle", "crouch", "spin"}) {
      model(std::string("roller/") + folder + "/policy.onnx");
    }
    walk_ = model("walk.onnx");
    loop_.params = offline(walk_);
    loop_.resolved = loop_.params.resolve_with_manifest(std::nullopt);
    policy::BuildResult built = policy::build_controller(loop_.resolved, false);
    // Two checks in one: the build must not have failed, and it must have produced a controller,
    // since a build can succeed without one when policies are disabled.
    ASSERT_TRUE(built && *built);
    loop_.controller = std::move(*built);
    // Recorded before any switch, so the spin test can see that switching carries it into the
    // published slot list at index 1, the stand slot.
    problems_.set(gaitd_params::SlotId::stand, "an earlier problem");
  }

  bool switch_to(std::uint8_t mode) {
    return mode::switch_walk_roller(mode, false, loop_, problems_, cells_, roller_,
                                    policy::fixtures::NO_INSTALLED_SET);
  }

  fs::path roller_;
  fs::path walk_;
  mode::LoopPolicy loop_;
  policy::SlotProblems problems_;
  policy::PolicyCells cells_;
};

TEST_F(ModeSwitch, ToRollerSpinAndBackInstallsEverything) {
  // Both error cells start filled; otherwise finding them empty after the switch would not show
  // that it cleared them.
  cells_.last_policy_error.emplace("old load error");
  cells_.change_error.emplace("old change error");
  zorl::log::Capture capture;

  ASSERT_TRUE(switch_to(2));

  EXPECT_EQ(loop_.params.mode, Mode::roller);
  EXPECT_EQ(loop_.resolved.walk, roller_ / "swizzle" / "policy.onnx");
  EXPECT_EQ(loop_.resolved.ground_pick, roller_ / "spin" / "policy.onnx");
  ASSERT_TRUE(loop_.controller);
  EXPECT_TRUE(loop_.controller->policies().walk_only());
  EXPECT_EQ(loop_.controller->tuning().ground_pick_period, 4.0);
  EXPECT_EQ(cells_.mode.load(), 2);
  EXPECT_FALSE(cells_.last_policy_error.load());
  EXPECT_FALSE(cells_.change_error.load());
  ASSERT_TRUE(cells_.configured_models.load());
  // This cell carries the bare file name, while the slot sources below carry the full path.
  EXPECT_EQ(cells_.configured_models.load()->ground_pick, "policy.onnx");
  ASSERT_TRUE(cells_.slot_sources.load());
  const auto& slots = *cells_.slot_sources.load();
  ASSERT_EQ(slots.size(), 7u);
  EXPECT_EQ(slots[0].path, (roller_ / "swizzle" / "policy.onnx").string());
  EXPECT_EQ(slots[1].error, "an earlier problem");
  const auto done = capture.with_message("mode switch complete");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].field("mode"), "roller");
  EXPECT_EQ(done[0].field("loaded"), "true");

  // Going back depends on the params still naming the walk model: the roller paths may only live
  // in `resolved`, or this switch would have nothing to return to.
  ASSERT_TRUE(switch_to(0));
  EXPECT_EQ(loop_.params.mode, Mode::walk);
  EXPECT_EQ(loop_.resolved.walk, walk_);
  EXPECT_FALSE(loop_.resolved.ground_pick);  // off in this configuration, as before
  EXPECT_FALSE(loop_.controller->policies().walk_only());
  EXPECT_EQ(cells_.mode.load(), 0);
}

TEST_F(ModeSwitch, FailedLoadKeepsControllerModeAndCells) {
  // Swizzle stays loadable, so only one of the two models that mode 2 needs is missing. That must
  // be enough to reject the whole switch.
  fs::remove(roller_ / "spin" / "policy.onnx");
  const policy::PolicyController* before = &*loop_.controller;
  const PolicyParams params_before = loop_.params;
  const ResolvedPolicyParams resolved_before = loop_.resolved;
  zorl::log::Capture capture;

  EXPECT_FALSE(switch_to(2));

  const auto lines =
      capture.with_message("mode switch failed: preserving previous controller and mode");
  ASSERT_EQ(lines.size(), 1u);
  // A missing field becomes an empty string, which fails the prefix check below instead of
  // dereferencing an empty value.
  const std::string error = lines[0].field("error").value_or("");
  EXPECT_TRUE(error.starts_with("reading " + (roller_ / "spin" / "policy.onnx").string())) << error;
  ASSERT_TRUE(cells_.change_error.load());
  EXPECT_EQ(*cells_.change_error.load(), error);
  EXPECT_EQ(cells_.mode.load(), 0);
  // No switch has succeeded yet, so this cell was never filled; a failed one must not publish the
  // models it tried.
  EXPECT_FALSE(cells_.configured_models.load());
  EXPECT_EQ(&*loop_.controller, before);
  EXPECT_EQ(loop_.params, params_before);
  EXPECT_EQ(loop_.resolved, resolved_before);
}

TEST_F(ModeSwitch, DisabledPoliciesRefuseTheSwitch) {
  // Disabled policies give a build with no controller and no error. The switch treats that as a
  // refusal with its own log message, so `change_error` stays empty, unlike after a failed load,
  // and the running controller stays.
  loop_.params.enabled = false;
  const PolicyParams params_before = loop_.params;
  zorl::log::Capture capture;

  EXPECT_FALSE(switch_to(1));

  EXPECT_EQ(capture.with_message("policy disabled; holding the startup pose").size(), 1u);
  const auto refused = capture.with_message("mode switch refused: no policy controller loaded");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].field("mode"), "roller");
  EXPECT_TRUE(loop_.controller);
  EXPECT_EQ(loop_.params, params_before);
  EXPECT_EQ(cells_.mode.load(), 0);
  EXPECT_FALSE(cells_.change_error.load());
  EXPECT_FALSE(cells_.slot_sources.load());
}

}  // namespace
}  // namespace zorl_control
