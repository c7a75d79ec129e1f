// Policy sets over generated models and the real runtime. The recurrent
// interface models step their state s to 0.5 * s + 1, so the state tells how
// many steps a model has run since it was last zeroed: 1, 1.5, 1.75.
#include "zorl_control/policy/policy_set.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "testing/deployment_documents.hpp"
#include "testing/onnx_models.hpp"
#include "zorl_control/policy/ort_runtime.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using deployment::fixtures::Edits;
using deployment::fixtures::set;

// One layer, batch one and four hidden values: small, but enough to make the models recurrent.
const std::vector<long> kState = {1, 1, 4};

// All elements of the state step alike, so the first stands for the rest. A missing model is
// recorded as a failure and gives -1, a value that stepping from zero can't reach.
float first_h(const PolicySet& policies, ModelKind kind, std::size_t skill = 0) {
  const LoadedModel* model = policies.find(kind, skill);
  EXPECT_NE(model, nullptr);
  return model != nullptr ? model->h_state()[0] : -1.0f;
}

class PolicySetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters in place, so it needs a string that can
    // be changed, and dir_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "policy-set-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const auto& loadable = ort_loadable();
    ASSERT_TRUE(loadable) << loadable.error().text;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // One recurrent model, generated once per test and copied where asked.
  fs::path recurrent_copy(const std::string& name, bool other_content = false) {
    // A reference to the cached path of the wanted variant, so that assigning it below fills the
    // cache for later calls in the same test.
    fs::path& source = other_content ? other_source_ : source_;
    // The two variants differ only in the declared batch of the observation, 1 or dynamic. That
    // makes the file contents differ while both still load and step their state alike.
    if (source.empty()) {
      ::testing::InterfaceModel layout{
          {{"obs", {other_content ? -1L : 1L, 61}}, {"h_in", kState}, {"c_in", kState}},
          {{"actions", {1, 14}}, {"h_out", kState}, {"c_out", kState}}};
      auto made = ::testing::make_interface_model(
          dir_, other_content ? "other.onnx" : "source.onnx", layout);
      EXPECT_TRUE(made) << made.error().text;
      source = made ? *made : fs::path();
    }
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
  }

  // A model directory whose contract is the walk contract with `edits`.
  fs::path contracted(const std::string& name, const Edits& edits) {
    // The copy creates the model's directory, so it has to come before the documents are written
    // beside it.
    const fs::path path = recurrent_copy(name + "/policy.onnx");
    deployment::fixtures::write_model_documents(path, deployment::fixtures::walk_contract(edits));
    return path;
  }

  // Loads a set that the test needs as its starting point; refusals are tested by calling
  // PolicySet::load directly.
  PolicySet load(const PolicySetPaths& paths) {
    auto policies = PolicySet::load(paths, 0.05);
    EXPECT_TRUE(policies) << policies.error().text();
    return std::move(*policies);
  }

  fs::path dir_;
  fs::path source_;
  fs::path other_source_;
};

constexpr const char* kWalkTask = "Mjlab-Velocity-Rough-Backlash-Quillet";

// Takes the edits by value and appends the gain, so a caller can combine it with the stand task
// edits without changing the shared list.
Edits gain(int kp_fw, Edits edits = {}) {
  edits.push_back(set("model.actuators.0.kp_fw", std::to_string(kp_fw)));
  return edits;
}

// Tasks and gains are compared from the contracts before a model is opened, so a set that does not
// belong together is refused before any session is made.
TEST_F(PolicySetTest, ContractChecksComeBeforeAnySession) {
  const fs::path walk = contracted("walk", gain(12));
  const fs::path stand =
      contracted("stand", gain(12, deployment::fixtures::kStandTask));
  const fs::path stand_in_walk_slot = contracted("stand-as-walk", gain(12));
  const fs::path stand_other_gain =
      contracted("stand-gain", gain(20, deployment::fixtures::kStandTask));
  const fs::path skill_other_gain = contracted("skill-gain", gain(20));
  const fs::path skill_same_gain = contracted("skill-same", gain(12));
  const fs::path bare = recurrent_copy("bare/policy.onnx");
  const fs::path not_a_model = dir_ / "garbage" / "policy.onnx";
  fs::create_directories(not_a_model.parent_path());
  std::ofstream(not_a_model) << "not a model";

  struct Case {
    const char* label;
    PolicySetPaths paths;
    std::string refusal;  // empty: loads
  };
  // A model without a contract takes no part in the comparison, so bare passes next to a gain of
  // 12. With garbage in the walk slot and gains of 20 and 12, the gain error must win; the garbage
  // is reported only in the last case, where the checks have nothing to object to.
  const std::vector<Case> cases = {
      {"matching slots and gains", {walk, {skill_same_gain, bare}, stand}, ""},
      {"walk contract in the stand slot",
       {walk, {}, stand_in_walk_slot},
       "inference failed: " + stand_in_walk_slot.string() + ": wrong task for stand"},
      {"stand contract in the walk slot",
       {stand, {}},
       "inference failed: " + stand.string() + ": wrong task for walk"},
      {"stand gain differs",
       {walk, {}, stand_other_gain},
       "inference failed: BAM gains differ across loaded models"},
      {"skill gain differs",
       {walk, {skill_other_gain}, stand},
       "inference failed: BAM gains differ across loaded models and skills"},
      {"gain checked before an unloadable model opens",
       {not_a_model, {skill_other_gain}, stand},
       "inference failed: BAM gains differ across loaded models and skills"},
      {"no contracts, any gains", {bare, {bare}, bare, bare, bare}, ""},
      {"unloadable model after the checks",
       {walk, {not_a_model}},
       "loading " + not_a_model.string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto policies = PolicySet::load(c.paths, 0.05);
    if (c.refusal.empty()) {
      ASSERT_TRUE(policies) << policies.error().text();
      // Loading chooses no driving model; that happens at the first run.
      EXPECT_FALSE(policies->active_kind());
      EXPECT_FALSE(policies->walk_only());
      EXPECT_EQ(policies->stand_threshold(), 0.05);
      // Zero shows that no step made while loading is left in the state.
      EXPECT_EQ(first_h(*policies, ModelKind::walk), 0.0f);
    } else {
      ASSERT_FALSE(policies);
      // Compared by its start, because the loading error goes on with the runtime's own words.
      EXPECT_TRUE(policies.error().text().starts_with(c.refusal)) << policies.error().text();
    }
  }
}

TEST_F(PolicySetTest, ContractsAndIdentitiesAreThoseOfTheExactModel) {
  const fs::path walk = contracted("walk", gain(12));
  const fs::path skill = recurrent_copy("skill/policy.onnx");
  PolicySet policies = load({walk, {skill}});
  ASSERT_NE(policies.model(ModelKind::walk, 0), nullptr);
  EXPECT_EQ(policies.model(ModelKind::walk, 0)->task, kWalkTask);
  // model() gives the contract and is null both for a model without one and for an empty slot.
  // identity() below tells these apart, as it needs only a loaded model.
  EXPECT_EQ(policies.model(ModelKind::skill, 0), nullptr) << "no contract";
  EXPECT_EQ(policies.model(ModelKind::stand, 0), nullptr) << "not loaded";
  EXPECT_EQ(policies.model(ModelKind::skill, 1), nullptr) << "beyond the skills";
  ASSERT_NE(policies.identity(ModelKind::skill, 0), nullptr);
  // The copies have identical bytes, so it is the path that shows the identity belongs to this
  // slot.
  EXPECT_EQ(policies.identity(ModelKind::skill, 0)->path, skill);
  EXPECT_EQ(policies.identity(ModelKind::sitstand, 0), nullptr);
  EXPECT_EQ(policies.skill_count(), 1u);
}

// State carries over only while the same model goes on driving. A change of model or skill starts
// the new one from zero, and a request that falls back to walk counts as walk.
TEST_F(PolicySetTest, StateFollowsTheDrivingModel) {
  PolicySet policies = load({recurrent_copy("walk.onnx"),
                             {recurrent_copy("skill0.onnx"), recurrent_copy("skill1.onnx")},
                             recurrent_copy("stand.onnx")});
  const Observation obs{};
  // The first two fields are what is asked for; the third is the model expected to run, which
  // differs when the slot is empty.
  struct Step {
    ModelKind kind;
    std::size_t skill;
    ModelKind ran;
    float h_after;  // of the model that ran
  };
  const std::vector<Step> steps = {
      {ModelKind::walk, 0, ModelKind::walk, 1.0f},
      {ModelKind::sitstand, 0, ModelKind::walk, 1.5f},  // no sitstand model: walk keeps its state
      {ModelKind::walk, 0, ModelKind::walk, 1.75f},
      {ModelKind::stand, 0, ModelKind::stand, 1.0f},
      {ModelKind::walk, 0, ModelKind::walk, 1.0f},  // zeroed after stand drove
      {ModelKind::skill, 0, ModelKind::skill, 1.0f},
      {ModelKind::skill, 0, ModelKind::skill, 1.5f},
      {ModelKind::skill, 1, ModelKind::skill, 1.0f},  // another skill starts from zero
      {ModelKind::skill, 5, ModelKind::walk, 1.0f},   // beyond the skills: walk
      {ModelKind::ground_pick, 0, ModelKind::walk, 1.5f},
  };
  // The rows build on each other: each expected state depends on which model drove in the row
  // before, so they can't be reordered or run alone.
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const Step& s = steps[n];
    SCOPED_TRACE(n);
    ASSERT_TRUE(policies.run(s.kind, s.skill, obs));
    EXPECT_EQ(policies.active_kind(), s.ran);
    // The requested index is kept even when walk runs in its place: after the row with skill 5 the
    // active kind is walk and the active skill is 5.
    EXPECT_EQ(policies.active_skill(), s.skill);
    EXPECT_EQ(first_h(policies, s.ran, s.skill), s.h_after);
  }
}

TEST_F(PolicySetTest, SkillModelsStayAtTheirSkillsIndex) {
  const fs::path second = recurrent_copy("skill1.onnx");
  // The empty entry holds the place of skill 0, so the model after it keeps index 1 and still
  // counts as the second skill.
  PolicySet policies = load({recurrent_copy("walk.onnx"), {std::nullopt, second}});
  EXPECT_EQ(policies.skill_count(), 2u);
  EXPECT_FALSE(policies.has_skill_model(0));
  EXPECT_TRUE(policies.has_skill_model(1));
  EXPECT_FALSE(policies.has_skill_model(2));
  EXPECT_EQ(policies.identity(ModelKind::skill, 0), nullptr);
  ASSERT_NE(policies.identity(ModelKind::skill, 1), nullptr);
  EXPECT_EQ(policies.identity(ModelKind::skill, 1)->path, second);

  ASSERT_TRUE(policies.run(ModelKind::skill, 0, Observation{}));
  EXPECT_EQ(policies.active_kind(), ModelKind::walk) << "no model of its own: walk";
  ASSERT_TRUE(policies.run(ModelKind::skill, 1, Observation{}));
  EXPECT_EQ(policies.active_kind(), ModelKind::skill);
  // The walk step before this one must not count: the skill starts from zero, and its first step
  // gives 1.
  EXPECT_EQ(first_h(policies, ModelKind::skill, 1), 1.0f);
}

// Two good steps bring walk to 1.5 before the bad observation, so the zero found afterwards can't
// be a state that was simply never moved.
TEST_F(PolicySetTest, FailedStepZeroesTheModelAndClearsTheActiveOne) {
  PolicySet policies = load({recurrent_copy("walk.onnx"), {}, recurrent_copy("stand.onnx")});
  Observation obs{};
  ASSERT_TRUE(policies.run(ModelKind::walk, 0, obs));
  ASSERT_TRUE(policies.run(ModelKind::walk, 0, obs));
  obs[3] = std::numeric_limits<float>::quiet_NaN();
  // The index 2 differs from the earlier runs on purpose, to show that the request is recorded
  // even though the step fails.
  auto failed = policies.run(ModelKind::walk, 2, obs);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().ends_with(": non-finite observation"));
  EXPECT_FALSE(policies.active_kind());
  EXPECT_EQ(policies.active_skill(), 2u);
  // A single model keeps its state when it refuses a step; here the set itself must zero it, so
  // that a later run does not go on from before the failure.
  EXPECT_EQ(first_h(policies, ModelKind::walk), 0.0f);

  obs[3] = 0.0f;
  ASSERT_TRUE(policies.run(ModelKind::stand, 0, obs));
  // Stand has just made one step, so its state is 1 and it is the active model; the reset must
  // clear both.
  policies.reset_states();
  EXPECT_FALSE(policies.active_kind());
  EXPECT_EQ(first_h(policies, ModelKind::stand), 0.0f);
}

TEST_F(PolicySetTest, SwapCarriesStateOnlyForTheSameFileInTheSamePlace) {
  // Builds the outgoing set and steps the chosen model twice, so its state is 1.5 when the swap
  // happens.
  auto previous_with = [&](ModelKind kind, std::size_t skill) {
    PolicySet previous =
        load({recurrent_copy("old/walk.onnx"), {recurrent_copy("old/skill.onnx")}});
    EXPECT_TRUE(previous.run(kind, skill, Observation{}));
    EXPECT_TRUE(previous.run(kind, skill, Observation{}));
    return previous;
  };
  struct Case {
    const char* label;
    ModelKind active;
    bool walk_changed;
    bool carried;
  };
  // Old and new files are in different folders, so sameness can't rest on the path. The last case
  // changes the walk file while the skill drives, and the skill's state is still carried, because
  // only the driving model's file counts.
  const std::vector<Case> cases = {
      {"walk unchanged and active", ModelKind::walk, false, true},
      {"walk file changed", ModelKind::walk, true, false},
      {"skill active, same skill file", ModelKind::skill, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PolicySet previous = previous_with(c.active, 0);
    PolicySet next =
        load({recurrent_copy("new/walk.onnx", c.walk_changed), {recurrent_copy("new/skill.onnx")}});
    // This leaves walk at 1 and active in the new set. Without clearing, that state would survive
    // in the cases where walk is not carried.
    ASSERT_TRUE(next.run(ModelKind::walk, 0, Observation{}));  // state the carry must clear
    PolicySet::carry_state_from(next, previous);
    // The model that drove has 1.5 if it was carried, and the other must be zero in each case.
    EXPECT_EQ(first_h(next, ModelKind::walk),
              c.carried && c.active == ModelKind::walk ? 1.5f : 0.0f);
    EXPECT_EQ(first_h(next, ModelKind::skill),
              c.carried && c.active == ModelKind::skill ? 1.5f : 0.0f);
    // Without a carry the new set has no active model, so it begins as if freshly loaded.
    EXPECT_EQ(next.active_kind(), c.carried ? std::optional(c.active) : std::nullopt);
    if (!c.carried) continue;
    // The driving kind was carried along with the state, so this run goes on instead of zeroing
    // first: 0.5 times 1.5 plus 1 is 1.75.
    ASSERT_TRUE(next.run(c.active, 0, Observation{}));
    EXPECT_EQ(first_h(next, c.active), 1.75f) << "the carried state runs on";
  }

  // The files match here, but the old set has never run and so has no driving model, which leaves
  // nothing to carry.
  PolicySet idle = load({recurrent_copy("old/walk.onnx")});
  PolicySet next = load({recurrent_copy("new/walk.onnx")});
  PolicySet::carry_state_from(next, idle);
  EXPECT_FALSE(next.active_kind());
}

}  // namespace
}  // namespace zorl_control::policy
