// Policy models against the real runtime, with models generated per test.
#include "zorl_control/policy/policy_model.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <onnxruntime_cxx_api.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "json/writer.hpp"
#include "testing/deployment_documents.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/deployment/deployment_digest.hpp"
#include "zorl_control/deployment/deployment_model_dir.hpp"
#include "zorl_control/policy/ort_runtime.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using ::testing::InterfaceModel;
using ::testing::TensorDecl;

// Non-finite values used to poison observations. NaN is unequal even to itself, so refusing it
// takes a finiteness test, not a comparison.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The one input and one output a feed-forward policy must declare: batch one with 61 observation
// values, and batch one with 14 actions. Cases replace one side to break just that part.
const std::vector<TensorDecl> kObsIn = {{"obs", {1, 61}}};
const std::vector<TensorDecl> kActionsOut = {{"actions", {1, 14}}};

// The shapes of h and c are separate arguments so that a case can make them disagree;
// recurrent_interface below uses one shape for all four state tensors.
std::vector<TensorDecl> recurrent_inputs(std::vector<long> h, std::vector<long> c) {
  return {{"obs", {1, 61}}, {"h_in", std::move(h)}, {"c_in", std::move(c)}};
}
std::vector<TensorDecl> recurrent_outputs(std::vector<long> h, std::vector<long> c) {
  return {{"actions", {1, 14}}, {"h_out", std::move(h)}, {"c_out", std::move(c)}};
}
InterfaceModel recurrent_interface(const std::vector<long>& state) {
  return {recurrent_inputs(state, state), recurrent_outputs(state, state)};
}

// A wrong length is recorded as a failure, but the copy is still bounded by the shorter side.
// Values that are not supplied stay zero.
Observation observation_of(const std::vector<float>& values) {
  Observation obs{};
  EXPECT_EQ(values.size(), obs.size());
  std::copy_n(values.begin(), std::min(values.size(), obs.size()), obs.begin());
  return obs;
}

// The size is asserted first so that the loop can't index past the wanted values. The small
// tolerance allows for rounding differences between the runtime and the reference numbers.
void expect_actions(const Actions& got, const std::vector<float>& want) {
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "action " << i;
}

// The comparison is exact, which suits values such as 1.5 that floats hold without rounding. It is
// also true for an empty span, so check the size first where that matters.
bool all_equal(std::span<const float> values, float v) {
  return std::all_of(values.begin(), values.end(), [&](float x) { return x == v; });
}

class PolicyModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before each test, so that a runtime that can't be loaded is reported with its
    // library path instead of as a puzzling model error.
    const auto& loadable = ort_loadable();
    ASSERT_TRUE(loadable) << "ORT_DYLIB_PATH=" << ort_dylib_path() << ": " << loadable.error().text;
  }

  fs::path interface_model(const InterfaceModel& layout, const std::string& name = "policy.onnx") {
    auto path = ::testing::make_interface_model(dir_, name, layout);
    EXPECT_TRUE(path) << path.error().text;
    // An ASSERT can't be used in a function that returns a value, so a failed generation is
    // recorded above and an empty path is returned.
    return path ? *path : fs::path();
  }
  ::testing::GeneratedModel numeric_model(::testing::ModelKind kind,
                                          ::testing::ModelShape shape = {}) {
    auto model = ::testing::make_model(dir_, "numeric.onnx", kind, shape);
    EXPECT_TRUE(model) << model.error().text;
    return model ? *model : ::testing::GeneratedModel{};
  }

  ::testing::TempFolder temp_{"policy-model"};
  // Must be declared after temp_, because members are initialised in declaration order and this
  // one reads the folder's path.
  const fs::path dir_ = temp_.path();
};

// Each case breaks one rule of the interface and pins the whole refusal text, including the shape
// that was found, so rewording a message or reordering the checks shows up here.
TEST_F(PolicyModel, InterfaceRefusals) {
  const std::vector<long> state = {1, 1, 8};
  struct Case {
    const char* label;
    InterfaceModel layout;
    std::string refusal;  // after "<path>: "
  };
  // A dimension of -1 is dynamic. The last two cases probe the element limit: 1,048,577 is one
  // above it, and 4611686018427387904 is 2 to the power 62, which times 4 is 2 to the power 64 and
  // would wrap to 0 in 64 bits. The size check must therefore refuse it without trusting a wrapped
  // product.
  const std::vector<Case> cases = {
      {"three in, two out",
       {recurrent_inputs(state, state), {{"actions", {1, 14}}, {"h_out", state}}},
       "input/output contract is (3, 2) tensors, expected obs -> actions, or "
       "obs/h_in/c_in -> actions/h_out/c_out"},
      {"two in, two out",
       {{{"obs", {1, 61}}, {"h_in", state}}, {{"actions", {1, 14}}, {"h_out", state}}},
       "input/output contract is (2, 2) tensors, expected obs -> actions, or "
       "obs/h_in/c_in -> actions/h_out/c_out"},
      {"misnamed input",
       {{{"observation", {1, 61}}}, kActionsOut},
       R"(tensor names is ["observation"], expected obs)"},
      {"batch of two",
       {{{"obs", {2, 61}}}, kActionsOut},
       "tensor shape is obs: [2, 61], expected [1 or dynamic, 61]"},
      {"no batch",
       {{{"obs", {61}}}, kActionsOut},
       "tensor shape is obs: [61], expected [1 or dynamic, 61]"},
      {"integer observation",
       {{{"obs", {1, 61}, "int64"}}, kActionsOut},
       "tensor type is obs: int64, expected float32"},
      {"misnamed output",
       {kObsIn, {{"action", {1, 14}}}},
       R"(tensor names is ["action"], expected actions)"},
      {"13 declared actions",
       {kObsIn, {{"actions", {1, 13}}}},
       "tensor shape is actions: [1, 13], expected [1 or dynamic, 14]"},
      {"double actions",
       {kObsIn, {{"actions", {1, 14}, "double"}}},
       "tensor type is actions: float64, expected float32"},
      {"missing c_in",
       {{{"obs", {1, 61}}, {"h_in", state}, {"cell", state}}, recurrent_outputs(state, state)},
       R"(tensor names is ["obs", "h_in", "cell"], expected c_in)"},
      {"missing h_out",
       {recurrent_inputs(state, state), {{"actions", {1, 14}}, {"h", state}, {"c_out", state}}},
       R"(tensor names is ["actions", "h", "c_out"], expected h_out)"},
      {"state of two dimensions", recurrent_interface({1, 8}),
       "LSTM state shape is h_in: [1, 8], expected [positive layers, 1 or dynamic batch, "
       "positive hidden size]"},
      {"state batch of two", recurrent_interface({1, 2, 8}),
       "LSTM state shape is h_in: [1, 2, 8], expected [positive layers, 1 or dynamic batch, "
       "positive hidden size]"},
      {"dynamic layers", recurrent_interface({-1, 1, 8}),
       "LSTM state shape is h_in: [-1, 1, 8], expected [positive layers, 1 or dynamic batch, "
       "positive hidden size]"},
      {"h_in layers differ",
       {recurrent_inputs({2, 1, 64}, {1, 1, 64}), recurrent_outputs({1, 1, 64}, {1, 1, 64})},
       // h_out follows h_in, and the runtime reports the shape it infers.
       "LSTM state shapes is [[2, 1, 64], [1, 1, 64], [2, 1, 64], [1, 1, 64]], expected matching "
       "h/c input and output shapes"},
      {"one element too many", recurrent_interface({1, 1, 1'048'577}),
       "LSTM state size is [1, 1, 1048577], expected at most 1048576 elements per state"},
      {"product overflows", recurrent_interface({4'611'686'018'427'387'904, 1, 4}),
       "LSTM state size is [4611686018427387904, 1, 4], expected at most 1048576 elements per "
       "state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = interface_model(c.layout);
    auto model = LoadedModel::io_contract(path);
    ASSERT_FALSE(model);
    // The kind is checked as well as the text, since callers can tell a wrong interface from an
    // unreadable or unloadable file by the variant.
    EXPECT_TRUE(std::holds_alternative<PolicyLoadError::Mismatch>(model.error().kind()));
    EXPECT_EQ(model.error().text(), path.string() + ": " + c.refusal);
    // The check by path must refuse with an equal error object, so both ways of opening a model
    // keep the same rules.
    auto checked = check_model_loads(path);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), model.error());
  }
}

// A dynamic batch is taken as one. The step at the end shows that such a model really runs and is
// not merely accepted at load.
TEST_F(PolicyModel, DynamicDimensionsAreAccepted) {
  const fs::path path = interface_model({{{"obs", {-1, 61}}}, {{"actions", {-1, 14}}}});
  auto model = load_model(path, Observation{});
  ASSERT_TRUE(model) << model.error().text();
  // An empty state shape is how a feed-forward model is told from a recurrent one.
  EXPECT_FALSE(model->state_shape());
  EXPECT_EQ(model->actions_output_name(), "actions");
  Observation obs{};
  obs.fill(0.25f);
  auto actions = model->step(obs);
  ASSERT_TRUE(actions) << actions.error().text();
}

// Interface models step their state to 0.5 * state + 1: 1 after one step,
// 1.5 after two.
TEST_F(PolicyModel, StateShapesKeepBatchOneAndUpdateInPlace) {
  struct Case {
    std::vector<long> declared;
    StateShape kept;
  };
  const std::vector<Case> cases = {
      {{2, -1, 64}, {2, 1, 64}}, {{1024, 1, 1024}, {1024, 1, 1024}},  // exactly 1,048,576 elements
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.declared));
    auto model = load_model(interface_model(recurrent_interface(c.declared)), Observation{});
    ASSERT_TRUE(model) << model.error().text();
    ASSERT_EQ(model->state_shape(), c.kept);
    // The batch in the middle is always one, so the element count is layers times hidden size: 2
    // times 64 is 128 for the first case, and 1024 times 1024 is 1,048,576 for the second, which
    // just meets the limit.
    const std::size_t elements = static_cast<std::size_t>(c.kept[0] * c.kept[2]);
    // Asserted before the values are looked at, because an empty state would pass the all-zero
    // check.
    ASSERT_EQ(model->h_state().size(), elements);
    EXPECT_TRUE(all_equal(model->h_state(), 0.0f)) << "the probe step is undone";

    ASSERT_TRUE(model->step(Observation{}));
    ASSERT_TRUE(model->step(Observation{}));
    // Exactly two steps from zero give 1.5. If the step made while loading had left its state
    // behind, this would be the third and give 1.75.
    EXPECT_TRUE(all_equal(model->h_state(), 1.5f));
    EXPECT_TRUE(all_equal(model->c_state(), 1.5f));
    model->reset_state();
    EXPECT_TRUE(all_equal(model->h_state(), 0.0f));
    EXPECT_TRUE(all_equal(model->c_state(), 0.0f));
  }
}

TEST_F(PolicyModel, FeedForwardStepsMatchNumpy) {
  auto generated = numeric_model(::testing::ModelKind::feed_forward);
  // Without this check an empty list would skip the loop and the test would pass without comparing
  // anything.
  ASSERT_FALSE(generated.steps.empty());
  auto model = load_model(generated.path, Observation{});
  ASSERT_TRUE(model) << model.error().text();
  for (const auto& step : generated.steps) {
    auto actions = model->step(observation_of(step.observation));
    ASSERT_TRUE(actions) << actions.error().text();
    expect_actions(*actions, step.expected_actions);
  }
}

// The generated steps follow each other from zero state, so matching them
// in order shows the state after loading, after a refused step and after a
// reset.
TEST_F(PolicyModel, RecurrentStateCarriesOverAndRefusedStepsLeaveIt) {
  auto generated = numeric_model(::testing::ModelKind::recurrent, {.hidden = 16});
  ASSERT_EQ(generated.steps.size(), 3u);
  Observation probe{};
  // The probe is far from zero on purpose: if the step run with it during loading left state
  // behind, the first expected actions would no longer match.
  probe.fill(0.9f);
  auto model = load_model(generated.path, probe);
  ASSERT_TRUE(model) << model.error().text();
  ASSERT_EQ(model->state_shape(), (StateShape{1, 1, 16}));

  const std::string refused =
      "inference failed: " + generated.path.string() + ": non-finite observation";
  for (const auto& step : generated.steps) {
    // Three refused steps come before each good one. If any of them touched the state, the good
    // step after them would miss its expected actions.
    for (float bad : {kNan, kInf, -kInf}) {
      Observation poisoned = observation_of(step.observation);
      // Index 60 is the last of the 61 values, so a finiteness check that stops early would let
      // this through.
      poisoned[60] = bad;
      auto failed = model->step(poisoned);
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().text(), refused);
    }
    auto actions = model->step(observation_of(step.observation));
    ASSERT_TRUE(actions) << actions.error().text();
    expect_actions(*actions, step.expected_actions);
  }

  // After the last generated step the state is no longer zero, so the first expected actions can
  // be met again only if the reset clears it.
  model->reset_state();
  auto first = model->step(observation_of(generated.steps[0].observation));
  ASSERT_TRUE(first);
  expect_actions(*first, generated.steps[0].expected_actions);
}

// The declared interface is valid in each case, and the fault appears only in what a run produces.
// Such models pass when merely opened and fail when stepped.
TEST_F(PolicyModel, BadOutputsFailTheStep) {
  const std::vector<long> state = {1, 1, 8};
  struct Case {
    const char* label;
    InterfaceModel layout;
    const char* detail;
  };
  // After the two tensor lists come the number of actions really made, a flag for a NaN action and
  // a flag for NaN state; -1 is used where the case is not about the count.
  const std::vector<Case> cases = {
      {"13 actions made", {kObsIn, kActionsOut, 13}, "expected 14 finite actions"},
      {"a NaN action", {kObsIn, kActionsOut, -1, true}, "expected 14 finite actions"},
      {"NaN state",
       {recurrent_inputs(state, state), recurrent_outputs(state, state), -1, false, true},
       "invalid LSTM output state shape or non-finite state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = interface_model(c.layout);
    const std::string expected = "inference failed: " + path.string() + ": " + c.detail;

    EXPECT_TRUE(check_model_loads(path)) << "opening runs nothing";
    // load_model runs a probe step, so the bad output is found here and not on the robot's first
    // control step.
    auto loaded = load_model(path, Observation{});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), expected);
    // Validating a file runs the model too, so it must refuse with the same text as loading does.
    auto validated = validate_policy_file(path);
    ASSERT_FALSE(validated);
    EXPECT_EQ(validated.error().text(), expected);

    // Opened without the probe, so that the failing step can be made by hand and the state
    // examined afterwards.
    auto opened = LoadedModel::io_contract(path);
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_FALSE(opened->step(Observation{}));
    // The state is taken over only from a step that succeeds, so for the model that puts out NaN
    // state both buffers must still be zero.
    EXPECT_TRUE(all_equal(opened->h_state(), 0.0f));
    EXPECT_TRUE(all_equal(opened->c_state(), 0.0f));
  }
}

// Separates a file that can't be read, whose error carries the system's reason, from one that is
// read but that the runtime rejects.
TEST_F(PolicyModel, UnreadableAndInvalidFiles) {
  const fs::path missing = dir_ / "missing.onnx";
  auto unread = LoadedModel::io_contract(missing);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().text(), "reading " + missing.string() + ": No such file or directory");

  const fs::path garbage = dir_ / "garbage.onnx";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the file is validated.
  std::ofstream(garbage) << "not a model";
  auto refused = validate_policy_file(garbage);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(std::holds_alternative<PolicyLoadError::Load>(refused.error().kind()));
  // The rest of the message is the runtime's own wording, so just the part in front of it is
  // pinned.
  EXPECT_TRUE(refused.error().text().starts_with("loading " + garbage.string() + ": "))
      << refused.error().text();
}

// The same model file is opened three times as documents appear beside it: without any, with a
// contract alone, and with contract and manifest. The order matters, since each stage builds on
// the files left by the one before.
TEST_F(PolicyModel, IdentityWithoutAndWithContract) {
  auto generated = numeric_model(::testing::ModelKind::feed_forward);
  auto bytes = deployment::read_whole_file(generated.path);
  ASSERT_TRUE(bytes);

  auto bare = LoadedModel::io_contract(generated.path);
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_FALSE(bare->contract());
  EXPECT_EQ(bare->identity().path, generated.path);
  // The digest text and the raw digest must both be those of the file's bytes, which were read
  // separately above.
  EXPECT_EQ(bare->identity().sha256, deployment::sha256_digest_text(*bytes));
  EXPECT_EQ(bare->sha256_raw(), deployment::sha256_digest(*bytes));
  EXPECT_FALSE(bare->identity().task);
  EXPECT_FALSE(bare->identity().runtime_execution_profile);

  // A contract without its manifest fails the directory, as Inference.
  const std::string contract_text = json::to_string(deployment::fixtures::walk_contract());
  std::ofstream(dir_ / "deployment-contract.json") << contract_text;
  auto orphan = check_model_loads(generated.path);
  ASSERT_FALSE(orphan);
  ASSERT_TRUE(std::holds_alternative<PolicyLoadError::Inference>(orphan.error().kind()));
  // The message names the absent manifest rather than the model, as that is the file to supply.
  EXPECT_TRUE(
      orphan.error().text().starts_with("inference failed: " + (dir_ / "manifest.json").string()))
      << orphan.error().text();

  // The manifest carries the digest of these very model bytes next to the task, which ties the
  // documents to this file.
  std::ofstream(dir_ / "manifest.json")
      << R"({"onnx_sha256": ")" << deployment::sha256_digest_text(*bytes)
      << R"(", "task": "Mjlab-Velocity-Rough-Backlash-Quillet"})";
  auto contracted = LoadedModel::io_contract(generated.path);
  ASSERT_TRUE(contracted) << contracted.error().text();
  ASSERT_TRUE(contracted->contract());
  EXPECT_EQ(contracted->contract()->slot, "walk");
  EXPECT_EQ(contracted->identity().task, "Mjlab-Velocity-Rough-Backlash-Quillet");
  // Stays empty even with a contract and manifest, as distinct from the task, which is now filled
  // in.
  EXPECT_FALSE(contracted->identity().runtime_execution_profile);
}

TEST(PolicyLoadErrorText, EachVariantHasItsTemplate) {
  using E = PolicyLoadError;
  // The paths are only text here and no file is opened. A mismatch takes the path, what was looked
  // at, what was found and what was expected, in that order.
  const std::vector<std::pair<PolicyLoadError, std::string>> cases = {
      {E::Read{"/m.onnx", "Permission denied"}, "reading /m.onnx: Permission denied"},
      {E::Load{"/m.onnx", "bad graph"}, "loading /m.onnx: bad graph"},
      {E::Mismatch{"/m.onnx", "tensor names", "[\"x\"]", "obs"},
       "/m.onnx: tensor names is [\"x\"], expected obs"},
      {E::Inference{"wrong"}, "inference failed: wrong"},
      {E::RuntimeUnavailable{"libonnxruntime.so", "not found"},
       "ONNX Runtime not loadable (libonnxruntime.so): not found"},
      {E::Panicked{"boom"}, "ort panicked loading the policy: boom"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

TEST(PolicyPanicGuard, CaughtFailuresBecomePanicked) {
  struct Case {
    std::function<PolicyResult<int>()> work;
    std::string text;
  };
  // Covers a standard exception, the runtime's own exception and a thrown int. The int has no
  // message to report, so the fallback text is used.
  const std::vector<Case> cases = {
      {[]() -> PolicyResult<int> { throw std::runtime_error("index out of range"); },
       "ort panicked loading the policy: index out of range"},
      {[]() -> PolicyResult<int> { throw Ort::Exception("runtime says no", ORT_FAIL); },
       "ort panicked loading the policy: runtime says no"},
      {[]() -> PolicyResult<int> { throw 42; },
       "ort panicked loading the policy: panicked with no message; see the journal for the "
       "backtrace"},
  };
  for (const Case& c : cases) {
    auto result = guard_panics(c.work);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.text);
  }
  // Work that does not throw must come back unchanged: the guard adds no wrapping of its own to a
  // good value.
  EXPECT_EQ(guard_panics([]() -> PolicyResult<int> { return 7; }), 7);
  // A null exception pointer gives the same fallback text as a thrown value without a message.
  EXPECT_EQ(panic_message(nullptr), "panicked with no message; see the journal for the backtrace");
}

// The runtime outcome is remembered per process, so this runs in a fresh one.
TEST(PolicyRuntimeCheck, MissingLibraryComesBeforeTheFile) {
  // The threadsafe style starts the test program again for the child instead of only forking, so
  // the child does not inherit a runtime outcome from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Neither the library nor the model exists, so the error that comes back shows which is looked
  // at first. The child reports through its exit code, since expectations failing inside it would
  // not reach the parent.
  EXPECT_EXIT(
      {
        ::setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so", 1);
        const std::string prefix = "ONNX Runtime not loadable (/nonexistent/libonnxruntime.so): ";
        auto checked = check_model_loads("/nonexistent/policy.onnx");
        auto validated = validate_policy_file("/nonexistent/policy.onnx");
        bool ok =
            !checked && !validated && checked.error() == validated.error() &&
            std::holds_alternative<PolicyLoadError::RuntimeUnavailable>(checked.error().kind()) &&
            checked.error().text().starts_with(prefix);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorl_control::policy
