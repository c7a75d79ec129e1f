// The two optional documents of a model directory: runtime command ranges and
// the uniform execution profile.
#include <gtest/gtest.h>

#include <functional>

#include "testing/deployment_documents.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"
#include "zorl_control/deployment/deployment_execution_profile.hpp"

namespace zorl_control::deployment {
namespace {

using namespace fixtures;

// The two digests differ only in their first digit, so a comparison that skipped any part of the
// text before the rest could not tell them apart by luck elsewhere.
const std::string kModelDigest = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
const std::string kOtherDigest = "4a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";

// A function that returns a value cannot use the fatal assertions. A contract that does not parse
// is recorded as a failure, and an empty contract is returned so that the caller never reads the
// value of a failed result.
DeploymentContract parsed(const Edits& edits = {}) {
  auto contract = DeploymentContract::parse(walk_contract(edits));
  EXPECT_TRUE(contract) << contract.error().text;
  return contract ? *contract : DeploymentContract{};
}

// commands is raw JSON. When empty, the member is left out, which is a different document from one
// with "commands": {}.
std::string runtime_doc(const std::string& commands, const std::string& digest = kModelDigest) {
  return R"({"schema": "quillet-runtime-commands/v1", "model_sha256": ")" + digest + "\"" +
         (commands.empty() ? "" : R"(, "commands": )" + commands) + "}";
}

// Replaces the head command term with four values of zero padding, the same number as the head has
// ranges. Such a contract has no head command for a runtime document to widen or narrow.
const Edits kPaddedHead = {
    set("observations.terms.head_command",
        R"({"func": {"callable": "q.zero_command_padding"}, "params": {"dim": 4}})")};

// Each case applies one document to a freshly parsed contract. The refusals fall into groups:
// identity (digest or schema), the number of pairs, the shape of a pair, its limits, and a head
// that is only padding.
TEST(RuntimeCommandRanges, ReplaceHeadAndBodyRangesOfThisModelOnly) {
  // The body takes six pairs and the head four. The values differ from pair to pair so that a
  // shifted index shows up in the checks.
  const std::string six_pairs = "[[0, 0], [0, 0], [-0.2, 0.2], [-0.1, 0.1], [-0.05, 0.05], [0, 0]]";
  const std::string four_pairs = "[[-1, 1], [-0.9, 0.9], [-0.8, 0.8], [-0.6, 0.6]]";
  struct Case {
    std::string name;
    Edits contract;
    std::string document;
    std::string error;  // empty: applied, then `check`
    // Needed wherever error is empty: the loop then calls it without testing it, and calling an
    // empty std::function throws.
    std::function<void(const std::array<CommandRange, COMMAND_RANGE_COUNT>& before,
                       const DeploymentContract& after)>
        check = {};
  };
  const std::vector<Case> cases = {
      {"another model",
       {},
       runtime_doc("{}", kOtherDigest),
       "runtime command ranges belong to another model"},
      {"uppercase digest",
       {},
       runtime_doc("{}", "3A7BD3E2360A3D29EEA436FCFB7E44C735D117C42D1C1835420B6B9942DD4F1B"),
       "runtime command ranges belong to another model"},
      {"another schema",
       {},
       R"({"schema": "quillet-runtime-commands/v2", "model_sha256": ")" + kModelDigest + "\"}",
       "runtime command ranges belong to another model"},
      {"no commands",
       {},
       runtime_doc(""),
       "",
       [](const auto& before, const DeploymentContract& after) {
         // A document without commands is accepted and changes nothing.
         EXPECT_EQ(after.command_ranges, before);
       }},
      {"five body pairs",
       {},
       runtime_doc(R"({"body_pose": [[0, 0], [0, 0], [0, 0], [0, 0], [0, 0]]})"),
       "runtime command dimension mismatch"},
      {"body not a list",
       {},
       runtime_doc(R"({"body_pose": {}})"),
       "runtime command dimension mismatch"},
      {"pair of three",
       {},
       runtime_doc(R"({"head_pose": [[-1, 1], [-1, 0, 1], [-1, 1], [-1, 1]]})"),
       "runtime command range mismatch"},
      {"inverted pair",
       {},
       runtime_doc(R"({"head_pose": [[-1, 1], [0.2, 0.1], [-1, 1], [-1, 1]]})"),
       "invalid runtime command range"},
      {"lower limit null",
       {},
       runtime_doc(R"({"head_pose": [[null, 1], [-1, 1], [-1, 1], [-1, 1]]})"),
       "missing finite runtime lower limit"},
      {"upper limit text",
       {},
       runtime_doc(R"({"body_pose": [[0, "1"], [0, 0], [0, 0], [0, 0], [0, 0], [0, 0]]})"),
       "missing finite runtime upper limit"},
      {"padded head refuses ranges", kPaddedHead,
       runtime_doc(R"({"head_pose": )" + four_pairs + "}"),
       "runtime command ranges cannot override zero padding"},
      {"padded head refuses an empty list", kPaddedHead, runtime_doc(R"({"head_pose": []})"),
       "runtime command ranges cannot override zero padding"},
      {"padded head refuses null", kPaddedHead, runtime_doc(R"({"head_pose": null})"),
       "runtime command ranges cannot override zero padding"},
      {"padded head takes body ranges", kPaddedHead,
       runtime_doc(R"({"body_pose": )" + six_pairs + "}"), "",
       [](const auto& before, const DeploymentContract& after) {
         // The padded head keeps its ranges while the body ranges of the same contract are
         // replaced. Padding blocks the head only.
         EXPECT_EQ(after.command_ranges[RANGE_HEAD_POSE], before[RANGE_HEAD_POSE]);
         EXPECT_EQ(after.command_ranges[RANGE_BODY_POSE + 2], (CommandRange{-0.2, 0.2}));
       }},
      {"both",
       {},
       runtime_doc(R"({"head_pose": )" + four_pairs + R"(, "body_pose": )" + six_pairs + "}"),
       "",
       [](const auto&, const DeploymentContract& after) {
         // Pairs land in the order they are listed: head pair 0 is -1 to 1, head pair 3 is -0.6 to
         // 0.6, and body pair 4 is -0.05 to 0.05.
         EXPECT_EQ(after.command_ranges[RANGE_HEAD_POSE], (CommandRange{-1, 1}));
         EXPECT_EQ(after.command_ranges[RANGE_HEAD_POSE + 3], (CommandRange{-0.6, 0.6}));
         EXPECT_EQ(after.command_ranges[RANGE_BODY_POSE + 4], (CommandRange{-0.05, 0.05}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeploymentContract contract = parsed(c.contract);
    // Copied first, because applying the document changes the contract in place.
    const auto before = contract.command_ranges;
    auto applied = contract.apply_runtime_command_ranges(parse_or_die(c.document), kModelDigest);
    if (!c.error.empty()) {
      // A fatal assertion here ends the whole test, so the cases after a failing one are not run.
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(applied) << applied.error().text;
    // Twist ranges are never the runtime document's business.
    for (std::size_t i = 0; i < RANGE_HEAD_POSE; ++i)
      EXPECT_EQ(contract.command_ranges[i], before[i]);
    c.check(before, contract);
  }
}

// The three numbers are pasted in as raw JSON, so "1" gives an integer and "\"1\"" gives a string.
// The mode is put in quotes here and is passed without them.
std::string profile_text(const std::string& action_scale = "1.2", const std::string& head = "0.9",
                         const std::string& legs = "1.0", const std::string& mode = "uniform") {
  return R"({"schema": "quillet-runtime-execution/v1", "model_sha256": ")" + kModelDigest +
         R"(", "mode": ")" + mode + R"(", "action_scale": )" + action_scale +
         R"(, "head_lowpass": )" + head + R"(, "legs_lowpass": )" + legs + "}";
}

// Strict means that each member must be there once and nothing else may be. The messages carry the
// line and column where reading stopped, so changing a document's text or the default values of
// profile_text moves the expected columns.
TEST(RuntimeExecutionProfile, ReadStrictly) {
  const std::string kFields =
      "expected one of `schema`, `model_sha256`, `mode`, `action_scale`, `head_lowpass`, "
      "`legs_lowpass`";
  // The fields may also come as an array, by position and in the order that kFields lists them. It
  // must have exactly six elements.
  const std::string array_form =
      R"(["quillet-runtime-execution/v1", ")" + kModelDigest + R"(", "uniform", 1, 0.5, 1])";
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: read
  };
  // Two columns traced: in the extra member case the brace is column 1 and "comment" with its
  // quotes fills 2 to 10, so the error is at 10. In the last case the object is 208 characters
  // long, a space follows, and the second brace is column 210.
  const std::vector<Case> cases = {
      {"object", profile_text(), ""},
      {"integers", profile_text("1", "1", "1"), ""},
      {"array of six", array_form, ""},
      {"trailing white space", profile_text() + "\n\n", ""},
      {"extra member", R"({"comment": "tuned", "schema": "x"})",
       "unknown field `comment`, " + kFields + " at line 1 column 10"},
      {"repeated member", R"({"mode": "uniform", "mode": "uniform"})",
       "duplicate field `mode` at line 1 column 26"},
      {"missing member", R"({"schema": "quillet-runtime-execution/v1"})",
       "missing field `model_sha256` at line 1 column 42"},
      {"array of five", R"(["a", "b", "c", 1, 1])",
       "invalid length 5, expected struct RuntimeExecutionProfile with 6 elements at line 1 column "
       "21"},
      {"array of seven", R"(["a", "b", "c", 1, 1, 1, 1])",
       "invalid length 7, expected fewer elements in array at line 1 column 27"},
      {"text", R"("uniform")",
       "invalid type: string \"uniform\", expected struct RuntimeExecutionProfile at line 1 column "
       "9"},
      {"scale as text", profile_text("\"1\""),
       "invalid type: string \"1\", expected f64 at line 1 column 165"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"something after it", profile_text() + " {}", "trailing characters at line 1 column 210"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = RuntimeExecutionProfile::read(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(profile) << profile.error().text;
      // Only the text fields are compared here, since the numbers vary between the accepted cases.
      EXPECT_EQ(profile->schema, "quillet-runtime-execution/v1");
      EXPECT_EQ(profile->model_sha256, kModelDigest);
      EXPECT_EQ(profile->mode, "uniform");
    } else {
      ASSERT_FALSE(profile);
      EXPECT_EQ(profile.error().text, c.error);
    }
  }
  // The numbers are compared exactly. The text 1.2 must give the same double as the literal 1.2,
  // and the integer 1 must give 1.0.
  auto exact = RuntimeExecutionProfile::read(profile_text("1.2", "0.9", "1"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, (RuntimeExecutionProfile{"quillet-runtime-execution/v1", kModelDigest, "uniform",
                                             1.2, 0.9, 1.0}));
}

// Three refusals are told apart: the profile is for another model or mode, the contract is of a
// kind that takes no profile, or a coefficient is out of range. The two optional documents have
// separate identity messages.
TEST(RuntimeExecutionProfile, UniformOnlyForTheUnfilteredVelStandContract) {
  const std::string kIdentity = "runtime execution profile identity or uniform mode mismatch";
  const std::string kContract =
      "uniform runtime profile requires the unfiltered scale-1 VelStand rough contract";
  const std::string kCoefficients = "invalid uniform action scale or target filter coefficients";
  struct Case {
    std::string name;
    Edits contract;
    std::string profile;
    std::string error;
  };
  // The scale limits belong to the range: 0.1 and 2.0 pass, 0.09 and 2.01 do not. A lowpass of 1.0
  // passes, while 0.0 and 1.5 are refused. In the last case the scale is changed in both places
  // that state it, and the contract still has to parse, because parsed() expects success.
  const std::vector<Case> cases = {
      {"scale 1.2", kVelStandUnfiltered, profile_text(), ""},
      {"scale 0.1", kVelStandUnfiltered, profile_text("0.1"), ""},
      {"scale 2.0", kVelStandUnfiltered, profile_text("2.0"), ""},
      {"scale 0.09", kVelStandUnfiltered, profile_text("0.09"), kCoefficients},
      {"scale 2.01", kVelStandUnfiltered, profile_text("2.01"), kCoefficients},
      {"head lowpass 1.0", kVelStandUnfiltered, profile_text("1", "1.0"), ""},
      {"head lowpass 0.0", kVelStandUnfiltered, profile_text("1", "0.0"), kCoefficients},
      {"legs lowpass 1.5", kVelStandUnfiltered, profile_text("1", "1", "1.5"), kCoefficients},
      {"another mode", kVelStandUnfiltered, profile_text("1", "1", "1", "per_joint"), kIdentity},
      {"ground pick model", kGroundPick, profile_text(), kContract},
      {"velocity-stand with its filter on",
       Edits{set("task", R"("Mjlab-VelStand-Rough-Backlash-Quillet")")}, profile_text(), kContract},
      {"walk trained at 0.5",
       kVelStandUnfiltered + Edits{set("actions.joint_pos.scale", "0.5"),
                                   set("required_policy_settings.action_scale", "0.5")},
       profile_text(), kContract},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeploymentContract contract = parsed(c.contract);
    auto profile = RuntimeExecutionProfile::read(c.profile);
    // Reading succeeds for every case, even with a scale of 2.01 or an unknown mode. Reading
    // checks the form of the document, and check_uniform checks its values.
    ASSERT_TRUE(profile) << profile.error().text;
    auto checked = profile->check_uniform(contract, kModelDigest);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().text;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text, c.error);
    }
  }

  DeploymentContract contract = parsed(kVelStandUnfiltered);
  auto profile = RuntimeExecutionProfile::read(profile_text());
  ASSERT_TRUE(profile);
  // The contract and profile are both acceptable here. Only the digest passed in differs from the
  // one in the profile.
  auto other = profile->check_uniform(contract, kOtherDigest);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text, kIdentity);
}

}  // namespace
}  // namespace zorl_control::deployment
