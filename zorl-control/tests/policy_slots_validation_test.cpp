// Checking the overrides with the real runtime and generated models: what
// falls back, what is switched off, and what each slot reports afterwards.
#include <gtest/gtest.h>

#include "policy_slots_fixtures.hpp"
#include "zorl/log.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using deployment::fixtures::set;
using gaitd_params::PolicyParams;

// Records are picked by this text, so it has to match the logged message exactly.
constexpr const char* kFallback = "override will not load; falling back to this slot's default";

// Runs validate_slots on a policy section whose models lie in the temp folder, then looks at three
// results: the section as edited in place, the problems gathered per slot and the captured log
// lines. The problems stay in the fixture between calls, so a test that validates several sections
// clears them before each one.
class ValidateSlots : public fixtures::ModelFiles {
 protected:
  // Validates and returns the fallback lines.
  std::vector<zorl::log::Record> validate(PolicyParams& params) {
    // The capture has to exist before the call, or the lines logged by it would be missed.
    zorl::log::Capture capture;
    validate_slots(params, problems_, fixtures::NO_INSTALLED_SET);
    // Keeps every record, not just the fallbacks, for the test that expects complete silence.
    all_lines_ = capture.records();
    return capture.with_message(kFallback);
  }

  // Returns an empty string for a slot without a problem, so a failed comparison prints text
  // instead of dereferencing null.
  std::string problem(SlotId slot) const {
    const std::string* text = problems_.find(slot);
    return text ? *text : "";
  }

  SlotProblems problems_;
  std::vector<zorl::log::Record> all_lines_;
};

// The word none is accepted in any letter case, but walk refuses it: the override is cleared and
// the slot goes back to its default, with a problem that says so. This logs its own message
// instead of the usual fallback line, so the test captures the log itself.
TEST_F(ValidateSlots, WalkCannotBeSwitchedOff) {
  PolicyParams params = offline(model("walk.onnx"));
  params.walk = fs::path("NONE");

  zorl::log::Capture capture;
  validate_slots(params, problems_, fixtures::NO_INSTALLED_SET);

  EXPECT_EQ(
      capture.with_message("[policy] walk = \"none\" cannot be honoured; using this robot's own")
          .size(),
      1u);
  EXPECT_EQ(problem(SlotId::walk),
            "the walking policy cannot be switched off; using this robot's own");
  EXPECT_FALSE(params.walk);
  // Resolving the edited section shows what is reported afterwards: walk no longer counts as
  // overridden, yet its slot still carries the error.
  const auto slots = slot_sources(params, params.resolve_with_manifest(std::nullopt), problems_);
  EXPECT_FALSE(slots[0].overridden);
  EXPECT_EQ(slots[0].error, problem(SlotId::walk));
}

TEST_F(ValidateSlots, MissingStandFileFallsBackToTheDefault) {
  PolicyParams params = offline(model("walk.onnx"));
  // Neither the file nor its folder exists.
  const fs::path missing = dir_ / "gone" / "stand.onnx";
  params.stand = missing;

  const auto lines = validate(params);

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::error);
  EXPECT_EQ(lines[0].field("slot"), "stand");
  EXPECT_EQ(lines[0].field("path"), missing.string());
  // Only the start is compared, because the reason after the path comes from the system.
  EXPECT_TRUE(problem(SlotId::stand).starts_with("reading " + missing.string() + ": "))
      << problem(SlotId::stand);
  EXPECT_EQ(lines[0].field("error"), problem(SlotId::stand));
  EXPECT_FALSE(params.stand);
  // The walk override was good and stays.
  EXPECT_TRUE(params.walk);
  // A single entry shows that the good walk model was not blamed along with stand.
  EXPECT_EQ(problems_.entries().size(), 1u);
}

// Both models carry a contract and an export manifest, and stand's contract names the stand task.
// The section must come back equal to its copy, not merely still loadable.
TEST_F(ValidateSlots, GoodOverridesStayWithoutAWord) {
  PolicyParams params = offline(contracted("walk"));
  params.stand = contracted("stand", deployment::fixtures::kStandTask);
  const PolicyParams before = params;

  EXPECT_TRUE(validate(params).empty());
  EXPECT_EQ(params, before);
  EXPECT_TRUE(problems_.empty());
}

// A bad directory or contract is the file's fault: it costs the override,
// not the whole check.
TEST_F(ValidateSlots, FaultsOfTheFileOrItsContractCostTheOverride) {
  struct Case {
    std::string name;
    // Called inside the loop, so each case writes its files just before they are validated.
    std::function<fs::path()> make;
    std::string problem;  // a prefix
  };
  const std::vector<Case> cases{
      {"contract without export manifest",
       [&] {
         // Both documents are written first and then the manifest is deleted, which leaves a
         // contract that nothing vouches for.
         fs::path path = contracted("no-manifest", deployment::fixtures::kStandTask);
         fs::remove(path.parent_path() / "manifest.json");
         return path;
       },
       "inference failed: " + (dir_ / "no-manifest" / "manifest.json").string() + ": "},
      {"broken contract",
       [&] {
         fs::path path = contracted("broken", deployment::fixtures::kStandTask);
         // Overwrites the contract with JSON that ends after its opening brace, so parsing fails
         // and the error names the contract file.
         std::ofstream(path.parent_path() / "deployment-contract.json") << "{";
         return path;
       },
       "inference failed: " + (dir_ / "broken" / "deployment-contract.json").string() + ": "},
      {"walk contract in the stand slot", [&] { return contracted("walk-as-stand"); },
       "inference failed: " + (dir_ / "walk-as-stand" / "policy.onnx").string() +
           ": wrong task for stand"},
      {"a different servo gain",
       [&] {
         // This model is valid alone and clashes only with the gain in the walk contract. The
         // blame falls on stand, and walk keeps its override.
         return contracted("other-gain",
                           deployment::fixtures::kStandTask +
                               deployment::fixtures::Edits{set("model.actuators.0.kp_fw", "10")});
       },
       "inference failed: BAM gains differ across loaded models"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the problem of the previous case would still be there.
    problems_ = {};
    PolicyParams params = offline(contracted("walk"));
    const fs::path stand = c.make();
    params.stand = stand;

    const auto lines = validate(params);

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].field("slot"), "stand");
    EXPECT_TRUE(problem(SlotId::stand).starts_with(c.problem)) << problem(SlotId::stand);
    EXPECT_FALSE(params.stand);
    EXPECT_TRUE(params.walk);
  }
}

// A skill is checked against the gains of the slots' models, with an error text that ends in "and
// skills" to tell it from a clash between slots. Walk is the only other model here, and kick_left
// is the one that loses its override.
TEST_F(ValidateSlots, SkillGainDifferingFromTheSlotsIsTheSkillsFault) {
  PolicyParams params = offline(contracted("walk"));
  params.kick_left =
      contracted("kick", deployment::fixtures::kBallKick +
                             deployment::fixtures::Edits{set("model.actuators.0.kp_fw", "10")});

  const auto lines = validate(params);

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("slot"), "kick_left");
  EXPECT_EQ(problem(SlotId::kick_left),
            "inference failed: BAM gains differ across loaded models and skills");
  EXPECT_FALSE(params.kick_left);
}

TEST_F(ValidateSlots, DisabledPoliciesAreLeftAlone) {
  PolicyParams params = offline(model("walk.onnx"));
  params.enabled = false;
  // With policies enabled, this line and the next would each report a problem, as the tests above
  // show. Disabled, the section must keep even these values.
  params.walk = fs::path("none");
  params.stand = dir_ / "missing.onnx";
  const PolicyParams before = params;

  validate(params);

  EXPECT_EQ(params, before);
  EXPECT_TRUE(problems_.empty());
  EXPECT_TRUE(all_lines_.empty());
}

// Whether the runtime opens is settled once per process, so this runs in a
// process of its own that never finds the library.
TEST(ValidateSlotsWithoutRuntime, LeavesEveryOverrideAlone) {
  // The threadsafe style starts the test program afresh for the child, so no runtime opened by an
  // earlier test is inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library path is set before the first validation, since the outcome of opening it is kept.
  // Both model files are missing too, but without a runtime no file can be judged, so the section
  // stays as it was and one line is logged. Expectations in the child would not reach the parent,
  // so the result travels as the exit code.
  EXPECT_EXIT(
      {
        ::setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so.1", 1);
        PolicyParams params = fixtures::ModelFiles::offline("/nonexistent/walk.onnx");
        params.stand = fs::path("/nonexistent/stand.onnx");
        const PolicyParams before = params;
        SlotProblems problems;
        zorl::log::Capture capture;
        validate_slots(params, problems, fixtures::NO_INSTALLED_SET);
        const auto lines =
            capture.with_message("cannot validate policies at all; leaving config alone");
        const bool left_alone = params == before && problems.empty() && lines.size() == 1 &&
                                lines[0].field("error").value_or("").starts_with(
                                    "ONNX Runtime not loadable (/nonexistent/libonnxruntime");
        std::exit(left_alone ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// In this mode a model without a contract may not run. Losing walk disables policies altogether,
// while any other slot is only switched off.
TEST_F(ValidateSlots, SelfTrainedOnlyNeedsContracts) {
  const std::string no_contract =
      "inference failed: self-trained-only mode requires an exported deployment contract";
  {
    SCOPED_TRACE("walk without a contract switches policies off");
    problems_ = {};
    // model copies just the ONNX file, without the documents that contracted adds.
    PolicyParams params = offline(model("walk.onnx"));
    params.custom_only = true;
    validate(params);
    EXPECT_FALSE(params.enabled);
    EXPECT_EQ(problem(SlotId::walk), no_contract);
  }
  {
    SCOPED_TRACE("another slot without one is switched off alone");
    problems_ = {};
    PolicyParams params = offline(contracted("walk"));
    params.custom_only = true;
    params.stand = model("stand.onnx");
    validate(params);
    EXPECT_TRUE(params.enabled);
    // The slot is set to none, not cleared: a cleared slot would go back to its default model.
    EXPECT_EQ(params.stand, fs::path("none"));
    EXPECT_EQ(problem(SlotId::stand), no_contract);
    EXPECT_EQ(problems_.entries().size(), 1u);
  }
  {
    SCOPED_TRACE("a contracted configuration stays");
    problems_ = {};
    PolicyParams params = offline(contracted("walk"));
    params.custom_only = true;
    params.stand = contracted("stand", deployment::fixtures::kStandTask);
    const PolicyParams before = params;
    validate(params);
    EXPECT_EQ(params, before);
    EXPECT_TRUE(problems_.empty());
  }
}

}  // namespace
}  // namespace zorl_control::policy
