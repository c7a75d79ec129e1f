// The policy controller over generated models whose every action is 0.5 and
// whose recurrent state counts steps (0.5 * s + 1: 1, 1.5, 1.75, ...).
#include "zorl_control/policy/policy_controller.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "testing/deployment_documents.hpp"
#include "testing/onnx_models.hpp"
#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/policy/ort_runtime.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using deployment::DEFAULT_HOME;
using gaitd_params::SkillDef;

// 0.5 has an exact binary form, so the conversion from float to double in the expected targets
// adds no rounding.
constexpr float kAction = 0.5f;
// One control tick in seconds. Durations in these tests turn into step counts through it: 0.1 s is
// five steps.
constexpr double kDt = 0.02;

// Fills the three consecutive twist entries and leaves the rest of the command, head and body
// included, at zero.
PolicyCommand twist(double x, double y = 0.0, double yaw = 0.0) {
  PolicyCommand command{};
  command[COMMAND_TWIST] = x;
  command[COMMAND_TWIST + 1] = y;
  command[COMMAND_TWIST + 2] = yaw;
  return command;
}

SkillDef skill(std::string name, double duration, double unwind_s = 0.0, bool chain = false) {
  SkillDef def;
  def.name = std::move(name);
  def.duration = duration;
  def.unwind_s = unwind_s;
  def.chain = chain;
  def.command = {0.3, 0.0, 0.0};
  return def;
}

// Makes one generated model per test in a temporary folder and builds controllers around it. The
// plain model has no documents beside it and so runs without a contract; `contracted` makes copies
// that have one.
class PolicyControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "policy-controller-XXXXXX").string();
    // `mkdtemp` replaces the X's in the string itself, so the folder name is read from `pattern`
    // only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Checked before any model is made, so that a runtime that cannot be loaded reports its own
    // reason instead of failing later inside a load.
    ASSERT_TRUE(ort_loadable()) << ort_loadable().error().text;
    // The recurrent state has four values. The layout takes 61 observations and gives 14 actions,
    // one for each joint except the mouth.
    const std::vector<long> state = {1, 1, 4};
    ::testing::InterfaceModel layout{{{"obs", {1, 61}}, {"h_in", state}, {"c_in", state}},
                                     {{"actions", {1, 14}}, {"h_out", state}, {"c_out", state}}};
    layout.constant_action = kAction;
    auto made = ::testing::make_interface_model(dir_, "model.onnx", layout);
    ASSERT_TRUE(made) << made.error().text;
    model_ = *made;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The same file fills every slot, so the targets cannot tell which model ran; the tests go by
  // label, gain and scale instead.
  PolicyController controller(ControllerTuning tuning, std::vector<SkillDef> skills = {},
                              bool with_stand = false) {
    PolicySetPaths paths{model_};
    // `paths.skills` and `skills` are matched by index, so there has to be one path for each
    // definition, in the same order.
    for (std::size_t i = 0; i < skills.size(); ++i) paths.skills.push_back(model_);
    if (with_stand) paths.stand = model_;
    auto policies = PolicySet::load(paths, 0.05);
    EXPECT_TRUE(policies) << policies.error().text();
    return PolicyController(tuning, std::move(*policies), std::move(skills),
                            std::make_shared<const json::Value>(json::Object{}));
  }

  // A copy of the model in a directory of its own with the walk contract
  // changed by `edits` and, when given, an execution profile.
  fs::path contracted(const std::string& name, const deployment::fixtures::Edits& edits,
                      std::optional<deployment::fixtures::UniformProfile> profile = std::nullopt) {
    // Every copy is called policy.onnx and its documents go with it, so each needs its own folder
    // to keep one contract from replacing another.
    const fs::path path = dir_ / name / "policy.onnx";
    fs::create_directories(path.parent_path());
    fs::copy_file(model_, path);
    deployment::fixtures::write_model_documents(path, deployment::fixtures::walk_contract(edits),
                                                profile);
    return path;
  }

  PolicyController controller_of(const PolicySetPaths& paths, ControllerTuning tuning,
                                 std::vector<SkillDef> skills = {}) {
    auto policies = PolicySet::load(paths, 0.05);
    EXPECT_TRUE(policies) << policies.error().text();
    return PolicyController(tuning, std::move(*policies), std::move(skills),
                            std::make_shared<const json::Value>(json::Object{}));
  }

  PolicyStep step(PolicyController& c, const PolicyCommand& command = {}, bool pose = false,
                  double battery = 1.0) {
    auto stepped = c.step(io::SensorFrame{}, command, pose, kDt, battery);
    // An EXPECT, because ASSERT only works in functions returning void. A failed step therefore
    // gives back an empty `PolicyStep`, and the test runs on with the failure recorded.
    EXPECT_TRUE(stepped) << stepped.error().text();
    return stepped ? *stepped : PolicyStep{};
  }

  fs::path dir_;
  fs::path model_;
};

// Action k drives joint k up to 8 and joint k + 1 from 9; the mouth keeps Home.
TEST_F(PolicyControllerTest, WithoutContractTargetsAreHomePlusScaledActionsThenFiltered) {
  ControllerTuning tuning;
  tuning.action_scale = 0.8;
  tuning.head_lowpass = 0.25;  // legs unset: unfiltered
  PolicyController c = controller(tuning);

  const PolicyStep first = step(c, twist(10.0), false, 0.5);  // no contract: no clamp
  EXPECT_EQ(first.label, "walk");
  EXPECT_EQ(first.gain, 200);
  EXPECT_FALSE(first.busy);
  // Battery factor times tuned scale, 0.4 here, so every driven joint moves 0.4 * 0.5 = 0.2 away
  // from Home.
  EXPECT_EQ(c.applied_action_scale(), 0.5 * 0.8);
  // The unset legs value is reported as 1.0, which means the new target passes through whole.
  EXPECT_EQ(c.applied_alphas(), (std::pair{0.25, 1.0}));
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const double want = j == 9 ? DEFAULT_HOME[j] : DEFAULT_HOME[j] + 0.5 * 0.8 * kAction;
    EXPECT_DOUBLE_EQ(first.targets[j], want) << io::JOINT_NAMES[j];
  }

  // A full battery raises the raw targets; only the head follows through its filter.
  const PolicyStep second = step(c, twist(10.0), false, 1.0);
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const double raw = j == 9 ? DEFAULT_HOME[j] : DEFAULT_HOME[j] + 0.8 * kAction;
    const bool head = j >= 5 && j <= 8;
    // In numbers, relative to Home: raw goes from 0.2 to 0.4. The legs jump to 0.4 at once, the
    // head reaches 0.25 * 0.4 + 0.75 * 0.2 = 0.25.
    const double want = head ? 0.25 * raw + 0.75 * first.targets[j] : raw;
    EXPECT_DOUBLE_EQ(second.targets[j], want) << io::JOINT_NAMES[j];
  }
}

// A generic walk contract's Home, with the previous action weighing 0.9.
TEST_F(PolicyControllerTest, ContractHomeAndFirstEmaOutput) {
  const fs::path walk = contracted(
      "walk",
      deployment::fixtures::kGenericAdapter +
          deployment::fixtures::Edits{deployment::fixtures::set("action_ema_old_weight", "0.9")});
  ControllerTuning tuning;
  tuning.action_scale = 0.8;
  auto policies = PolicySet::load({walk}, 0.05);
  ASSERT_TRUE(policies) << policies.error().text();
  PolicyController c(tuning, std::move(*policies), {},
                     std::make_shared<const json::Value>(json::Object{}));
  const deployment::DeploymentContract* contract = c.policies().model(ModelKind::walk, 0);
  ASSERT_NE(contract, nullptr);
  ASSERT_EQ(contract->action_ema_old_weight, 0.9);
  // If the two Homes were equal, the test could not tell which one the targets were built on.
  ASSERT_NE(contract->home, DEFAULT_HOME);

  const PolicyStep s = step(c, twist(0.3));
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const double action = j == 9 ? 0.0 : kAction;
    const double raw = contract->home[j] + contract->applied_action_scale * 0.8 * action;
    // Before the first tick the average holds a zero action, which is Home, so the first output
    // covers only a tenth of the way to the raw target. The mouth has no action and stays exactly
    // at Home.
    EXPECT_NEAR(s.targets[j], 0.9 * contract->home[j] + 0.1 * raw, 1e-12) << io::JOINT_NAMES[j];
  }
  EXPECT_EQ(s.targets[9], contract->home[9]);
}

TEST_F(PolicyControllerTest, StandTakesOverAtTheThresholdWithTheStandingGain) {
  ControllerTuning tuning;
  tuning.gain = 5;
  tuning.standing_gain_ratio = 0.5;  // round(2.5) = 3
  tuning.action_scale = 0.8;
  tuning.standing_action_scale = 0.4;
  struct Case {
    PolicyCommand command;
    bool pose;
    bool walk_only;
    const char* label;
    std::uint16_t gain;
    double scale;
  };
  // The threshold itself still counts as standing: x of 0.05 stands, and so does (0.03, 0, 0.04),
  // whose length is 0.05 with yaw included, while 0.0501 walks. `walk_only` keeps walk driving
  // even at zero twist, but a pose request outranks it.
  const std::vector<Case> cases = {
      {twist(0.05), false, false, "stand", 3, 0.4},
      {twist(0.03, 0.0, 0.04), false, false, "stand", 3, 0.4},
      {twist(0.0501), false, false, "walk", 5, 0.8},
      {twist(0.0), false, true, "walk", 5, 0.8},
      {twist(1.0), true, false, "stand", 3, 0.4},  // a pose zeroes the twist
      {twist(1.0), true, true, "stand", 3, 0.4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label + std::string(k.pose ? " pose" : "") + (k.walk_only ? " walk_only" : ""));
    // A new controller for each case, so no filter history or active model carries over from the
    // one before.
    PolicyController c = controller(tuning, {}, true);
    c.policies().set_walk_only(k.walk_only);
    const PolicyStep s = step(c, k.command, k.pose);
    EXPECT_EQ(s.label, k.label);
    EXPECT_EQ(s.gain, k.gain);
    EXPECT_EQ(c.applied_action_scale(), k.scale);
  }
}

TEST_F(PolicyControllerTest, GroundPickRunsItsPhaseOutAndAFailedStepHoldsTimers) {
  ControllerTuning tuning;
  tuning.ground_pick_period = 4.0;
  tuning.ground_pick_end_phase = 0.7;
  tuning.ground_pick_gain_ratio = 0.5;
  PolicyController c = controller(tuning);
  c.set_ground_pick(true, 0.0);

  io::SensorFrame broken;
  // One value that is not finite is enough to make the step fail, which is how the failure below
  // is provoked.
  broken.positions[2] = std::numeric_limits<double>::quiet_NaN();
  int steps = 0;
  // The cap ends the loop if the pick never finishes; the duration check below then fails instead
  // of the test hanging.
  while (c.ground_pick_running() && steps < 1000) {
    if (steps == 70) {
      const double phase = c.ground_pick_phase();
      // A failed step must not advance the pick, or the motion would skip ahead of what the joints
      // were told. It also clears the applied scale and filter values, since nothing was applied.
      ASSERT_FALSE(c.step(broken, {}, false, kDt, 1.0));
      EXPECT_EQ(c.ground_pick_phase(), phase);
      EXPECT_FALSE(c.applied_action_scale());
      EXPECT_FALSE(c.applied_alphas());
    }
    const PolicyStep s = step(c);
    ++steps;
    EXPECT_EQ(s.label, "ground_pick");
    EXPECT_EQ(s.gain, 100);
    // `busy` describes the state after the step, so the last step of the pick is still labelled
    // ground_pick but already reports not busy.
    EXPECT_EQ(s.busy, c.ground_pick_running());
  }
  // The pick ends at phase 0.7 of a 4 s period, so after 2.8 s or about 140 steps. One tick of
  // tolerance covers rounding in the summed phase.
  EXPECT_NEAR(steps * kDt, 2.8, kDt);
  EXPECT_EQ(step(c).label, "walk");
  EXPECT_EQ(c.active_label(), (ActiveModel{ActiveModel::Kind::walk, {}}));
}

TEST_F(PolicyControllerTest, SkillUnwindsThenWalkDrivesAgain) {
  // At 0.02 s a tick, 0.1 s of move gives five "kick" steps and 0.06 s of unwind gives three more
  // before walk returns.
  PolicyController c = controller({}, {skill("kick", 0.1, 0.06)});
  ASSERT_EQ(c.start_skill(0), true);
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i) labels.push_back(step(c).label);
  const std::vector<std::string> want = {"kick", "kick",        "kick",        "kick",
                                         "kick", "kick:unwind", "kick:unwind", "kick:unwind",
                                         "walk", "walk"};
  EXPECT_EQ(labels, want);
}

TEST_F(PolicyControllerTest, ChainedSkillRequestedLateRestartsFromZeroState) {
  struct Case {
    int steps_before_request;
    bool restarts;
  };
  // Duration 0.2 s: the window of 0.15 s outlasts the move only when asked late.
  for (const Case& k : {Case{7, true}, Case{1, false}}) {
    SCOPED_TRACE(k.steps_before_request);
    PolicyController c = controller({}, {skill("hop", 0.2, 0.0, true)});
    ASSERT_EQ(c.start_skill(0), true);
    for (int i = 0; i < k.steps_before_request; ++i) step(c);
    // True means a move was started, false that the request was added to the one already running.
    // After 7 steps 0.06 s remain, less than the 0.15 s window, so the request outlives the move;
    // after 1 step 0.18 s remain and it expires first.
    ASSERT_EQ(c.start_skill(0), false) << "extended";
    while (c.scripted_move().remaining_s > 0.0) step(c);
    const PolicyStep next = step(c);
    if (k.restarts) {
      EXPECT_EQ(next.label, "hop");
      // The full duration again, less the step just made, so the restart happens within this step
      // and costs no walk tick.
      EXPECT_NEAR(c.scripted_move().remaining_s, 0.2 - kDt, 1e-9);
      // One step from zero gives exactly 1. State carried over from the first run would already be
      // close to 2.
      EXPECT_EQ(std::as_const(c).policies().find(ModelKind::skill, 0)->h_state()[0], 1.0f);
    } else {
      EXPECT_EQ(next.label, "walk");
    }
  }
}

TEST_F(PolicyControllerTest, StartingSkillsAndStopping) {
  PolicyController c =
      controller({}, {skill("wave", 1.0), skill("hop", 1.0, 0.0, true), skill("stand_test", 1.0)});
  // Valid indices are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(c.start_skill(3).error(), "no such skill on this robot");
  ASSERT_EQ(c.start_skill(0), true);
  EXPECT_EQ(c.start_skill(0).error(), "a scripted move is already running");
  EXPECT_EQ(c.start_skill(2).error(), "a scripted move is already running");
  // Hop is the only chained skill here. The two refusals above show that a skill without the flag
  // has to wait for the running move.
  ASSERT_EQ(c.start_skill(1), true) << "a chained skill replaces the running move";
  EXPECT_EQ(step(c).label, "hop");
  EXPECT_EQ(c.active_label(), (ActiveModel{ActiveModel::Kind::skill, "hop"}));
  EXPECT_EQ(c.skill_names(), (std::vector<std::string>{"wave", "hop", "stand_test"}));

  c.stop_all();
  EXPECT_FALSE(c.active_label());
  EXPECT_EQ(c.scripted_move().phase, ScriptedMove::Phase::idle);
  // Hop's state was 1 after its single step, so reading 0 shows that stopping also resets the
  // recurrent state of the model that was driving.
  EXPECT_EQ(std::as_const(c).policies().find(ModelKind::skill, 1)->h_state()[0], 0.0f);

  ASSERT_EQ(c.start_skill(2), true);
  EXPECT_TRUE(c.stand_test_running());
  // The running move has to go first, or the request below would be refused for that move and not
  // for the ground pick.
  c.stop_all();
  c.set_ground_pick(true, 0.0);
  EXPECT_EQ(c.start_skill(0).error(), "a ground pick is running");
}

TEST_F(PolicyControllerTest, SittingAndRisingDriveSitstand) {
  PolicyController c = controller({});
  c.set_sit_state(SitState::sitting);
  EXPECT_EQ(step(c).label, "sit");
  EXPECT_EQ(c.active_label(), (ActiveModel{ActiveModel::Kind::seated, {}}));
  c.set_sit_state(SitState::rising);
  // With 0.03 s left, the first step leaves 0.01 s and is busy, the second uses up the rest and is
  // still labelled "rise", and the third walks. The state returns to standing without another
  // `set_sit_state`.
  c.set_rise_remaining_s(0.03);
  EXPECT_TRUE(step(c).busy);
  EXPECT_EQ(c.active_label(), (ActiveModel{ActiveModel::Kind::sitstand, {}}));
  EXPECT_EQ(step(c).label, "rise");
  EXPECT_EQ(step(c).label, "walk");
  EXPECT_EQ(c.sit_state(), SitState::standing);
}

TEST_F(PolicyControllerTest, PublishedDescriptionChangesWithTheActiveModel) {
  PolicyController c = controller({}, {skill("wave", 1.0)});
  ActiveModelCache cache;
  PolicyController::publish_active_model(cache, &c);
  // A controller that has not stepped has no active model, so publishing leaves the cache empty.
  EXPECT_EQ(cache.description, nullptr) << "nothing drove yet";

  step(c);
  PolicyController::publish_active_model(cache, &c);
  ASSERT_NE(cache.description, nullptr);
  EXPECT_EQ(cache.description->path, model_);
  const auto walk_description = cache.description;
  step(c);
  PolicyController::publish_active_model(cache, &c);
  // Compares pointers, not contents: as long as the same model drives, the description is not
  // built again.
  EXPECT_EQ(cache.description, walk_description) << "unchanged: kept";

  // Publishing without a controller clears the cache, so a description cannot outlive the
  // controller it came from.
  PolicyController::publish_active_model(cache, nullptr);
  EXPECT_EQ(cache.description, nullptr);
}

// The walk contract's own scale and filter choices, against the tuning.
TEST_F(PolicyControllerTest, ContractDecidesBaseScaleAndFilterCoefficients) {
  using deployment::fixtures::Edits;
  using deployment::fixtures::set;
  // The contract states the scale in two places, and both get the same 0.5 so that they agree.
  const Edits vel_stand_half_scale = deployment::fixtures::kVelStandUnfiltered +
                                     Edits{set("actions.joint_pos.scale", "0.5"),
                                           set("required_policy_settings.action_scale", "0.5")};
  struct Case {
    const char* label;
    fs::path walk;
    double base_scale;  // times the battery factor
    std::pair<double, double> alphas;
  };
  const std::vector<Case> cases = {
      // Filtered velocity contract: the tuning's scale and low-pass values.
      {"filtered velocity walk", contracted("velocity", {}), 0.8, {0.25, 0.3}},
      // Velocity-stand walk with its filter off: trained scale, no filter.
      {"unfiltered velocity-stand walk",
       contracted("vel-stand", vel_stand_half_scale),
       0.5,
       {1.0, 1.0}},
      // An execution profile overrides both.
      {"execution profile",
       contracted("profiled", deployment::fixtures::kVelStandUnfiltered, {{1.2, 0.5, 0.7}}),
       1.2,
       {0.5, 0.7}},
  };
  ControllerTuning tuning;
  tuning.action_scale = 0.8;
  tuning.head_lowpass = 0.25;
  tuning.legs_lowpass = 0.3;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    PolicyController c = controller_of({k.walk}, tuning);
    const deployment::DeploymentContract* contract = c.policies().model(ModelKind::walk, 0);
    ASSERT_NE(contract, nullptr);
    const io::Joints& home = contract->home;
    // Two scales multiply here: the contract's own `applied_action_scale`, and the base scale that
    // the tuning, contract or profile decided, reduced by the battery factor.
    auto raw = [&](std::size_t j, double battery) {
      return j == 9 ? home[j]
                    : home[j] + contract->applied_action_scale * battery * k.base_scale * kAction;
    };

    const PolicyStep first = step(c, twist(0.2), false, 0.9);
    EXPECT_NEAR(*c.applied_action_scale(), 0.9 * k.base_scale, 1e-12);
    EXPECT_EQ(c.applied_alphas(), k.alphas);
    for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
      EXPECT_NEAR(first.targets[j], raw(j, 0.9), 1e-12) << "first tick passes through";
    }
    // The model's actions never change, so the battery drop from 0.9 to 0.5 is what moves the raw
    // targets. Without it both ticks would aim at the same place and the filter would not show.
    const PolicyStep second = step(c, twist(0.2), false, 0.5);
    for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
      const double a = j == 9 ? 1.0 : (j >= 5 && j <= 8 ? k.alphas.first : k.alphas.second);
      EXPECT_NEAR(second.targets[j], a * raw(j, 0.5) + (1.0 - a) * first.targets[j], 1e-12)
          << io::JOINT_NAMES[j];
    }
  }
}

// Roller coefficients drive the ground pick, and taking over from walk
// starts its filter and EMA afresh.
TEST_F(PolicyControllerTest, RollerExecutionRestartsTheFilterOnTakeOver) {
  ControllerTuning tuning;
  tuning.action_scale = 0.8;
  tuning.head_lowpass = 0.25;
  tuning.legs_lowpass = 0.3;
  tuning.ground_pick_action_scale = 0.4;  // the contract's 0.8 wins
  PolicySetPaths paths{contracted("walk", {})};
  paths.ground_pick = contracted("crouch", deployment::fixtures::kRollerCrouch);
  PolicyController c = controller_of(paths, tuning);
  const deployment::DeploymentContract* crouch = c.policies().model(ModelKind::ground_pick, 0);
  ASSERT_NE(crouch, nullptr);
  ASSERT_TRUE(crouch->roller_execution);
  const deployment::RollerExecution roller = *crouch->roller_execution;

  // Two walk steps give the filter and the average a history, which the ground pick could wrongly
  // pick up.
  step(c, twist(0.2));
  step(c, twist(0.2));
  c.set_ground_pick(true, 0.0);
  const PolicyStep first = step(c, {}, false, 0.9);
  EXPECT_EQ(first.label, "ground_pick");
  EXPECT_NEAR(*c.applied_action_scale(), 0.9 * roller.action_scale, 1e-12);
  EXPECT_EQ(c.applied_alphas(), (std::pair{roller.head_lowpass, roller.legs_lowpass}));
  // Built on the crouch contract's Home and scale, not the walk's, because the model that drives
  // brings its own.
  auto raw = [&](std::size_t j, double battery) {
    return j == 9 ? crouch->home[j]
                  : crouch->home[j] +
                        crouch->applied_action_scale * battery * roller.action_scale * kAction;
  };
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    EXPECT_NEAR(first.targets[j], raw(j, 0.9), 1e-12) << "not filtered against walk's targets";
  }
  // From the second tick on the roller's filter does work, now against the pick's own first
  // targets.
  const PolicyStep second = step(c, {}, false, 0.5);
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const double a = j == 9 ? 1.0 : (j >= 5 && j <= 8 ? roller.head_lowpass : roller.legs_lowpass);
    EXPECT_NEAR(second.targets[j], a * raw(j, 0.5) + (1.0 - a) * first.targets[j], 1e-12)
        << io::JOINT_NAMES[j];
  }
}

TEST_F(PolicyControllerTest, GainRatiosRoundHalfAwayFromZeroWithinSixteenBits) {
  struct Case {
    std::uint16_t gain;
    double ratio;
    std::uint16_t want;
  };
  // 2.5 becomes 3, where rounding half to even would give 2, and 1.5 becomes 2. Results outside 16
  // bits are clamped: -100 gives 0 and 120000 gives 65535. A ratio that is not a number gives 0.
  const std::vector<Case> cases = {
      {5, 0.5, 3},    {5, 0.3, 2},         {7, 0.0, 0},
      {200, -0.5, 0}, {60000, 2.0, 65535}, {200, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.gain << " x " << k.ratio);
    ControllerTuning tuning;
    tuning.gain = k.gain;
    tuning.standing_gain_ratio = k.ratio;
    // With a stand model loaded and a zero command, stand drives, so the step's gain is the one
    // computed from the ratio.
    PolicyController c = controller(tuning, {}, true);
    EXPECT_EQ(step(c).gain, k.want);
  }
}

TEST(PolicyObservation, FollowsTheTrainedLayout) {
  io::SensorFrame sample;
  sample.imu.gyro = {0.1, 0.2, 0.3};
  sample.imu.gravity = {0.0, -0.1, -0.99};
  io::Joints home{};
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    // Every joint has its own position and velocity, so an entry taken from the wrong joint shows.
    // Positions are expected relative to Home, so joint 0 gives 1.0 - 0.5 = 0.5.
    sample.positions[j] = 1.0 + static_cast<double>(j);
    sample.velocities[j] = -static_cast<double>(j);
    home[j] = 0.5;
  }
  Actions previous{};
  for (std::size_t k = 0; k < ACTION_COUNT; ++k) previous[k] = 0.01f * static_cast<float>(k);
  PolicyCommand command = {0.4, 0.3, 0.2, 0.1, 0.5, -0.2, 0.7, 0.05, 0.06, 0.07};

  const Observation obs = build_observation(sample, home, previous, command, false);
  const std::vector<float> want_head = {0.1f, 0.2f, 0.3f, 0.0f, -0.1f, -0.99f};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(obs[i], want_head[i]) << i;
  for (std::size_t k = 0; k < ACTION_COUNT; ++k) {
    // Actions 0 to 8 match their joints; from there the index shifts by one, so action 9 is joint
    // 10 and action 13 is joint 14.
    const std::size_t j = k <= 8 ? k : k + 1;  // the mouth is left out
    EXPECT_FLOAT_EQ(obs[6 + k], static_cast<float>(sample.positions[j] - 0.5)) << k;
    EXPECT_FLOAT_EQ(obs[20 + k], static_cast<float>(sample.velocities[j])) << k;
    EXPECT_FLOAT_EQ(obs[34 + k], previous[k]) << k;
  }
  // The order differs from the command's: the twist comes first, then the four head values, then
  // the body values. Entries 55, 56 and 60 have no command behind them and stay zero.
  const std::vector<float> want_commands = {0.5f, -0.2f, 0.7f,  0.4f,  0.3f,  0.2f, 0.1f,
                                            0.0f, 0.0f,  0.05f, 0.06f, 0.07f, 0.0f};
  for (std::size_t i = 0; i < want_commands.size(); ++i) {
    EXPECT_FLOAT_EQ(obs[48 + i], want_commands[i]) << 48 + i;
  }

  // With the last argument true, the body entries have to be written as zeros without reading the
  // command; a value copied or even multiplied by zero would still not be a number and fail below.
  command[COMMAND_BODY] = std::numeric_limits<double>::quiet_NaN();
  const Observation padded = build_observation(sample, home, previous, command, true);
  for (std::size_t i = 55; i < OBSERVATION_COUNT; ++i) EXPECT_EQ(padded[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(padded[54], 0.1f) << "the head command stays";
}

// Each skill keeps its own model at its own index; one without a model is
// refused instead of running another network.
TEST_F(PolicyControllerTest, SkillsWithoutAModelAreRefusedAndTheOthersKeepTheirIndex) {
  const fs::path bow = contracted("bow", {});
  PolicySetPaths paths{model_};
  // The gap sits in the middle on purpose: if the missing model were dropped from the list, bow
  // would slide to index 1 and run under hop's name.
  paths.skills = {model_, std::nullopt, bow};
  PolicyController c =
      controller_of(paths, {}, {skill("wave", 1.0), skill("hop", 1.0), skill("bow", 1.0)});
  EXPECT_EQ(c.skill_names(), (std::vector<std::string>{"wave", "hop", "bow"}));
  EXPECT_EQ(c.start_skill(1).error(), "no model for this skill on this robot");
  EXPECT_EQ(c.scripted_move().phase, ScriptedMove::Phase::idle);

  ASSERT_EQ(c.start_skill(2), true);
  EXPECT_EQ(step(c).label, "bow");
  ActiveModelCache cache;
  PolicyController::publish_active_model(cache, &c);
  ASSERT_NE(cache.description, nullptr);
  // The path proves which network ran, as the label alone comes from the skill definition.
  EXPECT_EQ(cache.description->path, bow);
  ASSERT_NE(c.policies().model(ModelKind::skill, 2), nullptr) << "bow's own contract";
  // Wave does have a model, the plain one, but no documents beside it, so there is no contract to
  // return.
  EXPECT_EQ(c.policies().model(ModelKind::skill, 0), nullptr);
}

}  // namespace
}  // namespace zorl_control::policy
