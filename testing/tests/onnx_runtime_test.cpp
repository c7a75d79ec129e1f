// The real ONNX Runtime, opened at run time, runs the generated models and
// agrees with numpy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <onnxruntime_cxx_api.h>

#include "testing/onnx_models.hpp"
#include "zorl_control/policy/ort_runtime.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory for the generated model, and stops it early when the
// runtime library cannot be loaded.
class ModelDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "onnx-models-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    const auto& loadable = zorl_control::policy::ort_loadable();
    // A fatal failure in SetUp makes googletest skip the test body, so no session is opened
    // without the library; TearDown still removes the directory.
    ASSERT_TRUE(loadable) << "ORT_DYLIB_PATH=" << zorl_control::policy::ort_dylib_path() << ": "
                          << loadable.error().text;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// The environment must outlive the session, which is why callers declare `env` first.
Ort::Session open_session(Ort::Env& env, const fs::path& path) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  return Ort::Session(env, path.c_str(), options);
}

TEST_F(ModelDir, FeedForwardModelMatchesNumpy) {
  auto model = testing::make_model(dir_, "policy.onnx", testing::ModelKind::feed_forward);
  ASSERT_TRUE(model) << model.error().text;
  ASSERT_EQ(model->steps.size(), 3u);

  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test");
  auto session = open_session(env, model->path);
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const std::array<int64_t, 2> shape{1, 61};
  const char* inputs[] = {"obs"};
  const char* outputs[] = {"actions"};
  for (auto& step : model->steps) {
    ASSERT_EQ(step.observation.size(), 61u);
    // The tensor is a view of the observation's own buffer, not a copy, so the step must stay
    // alive and unchanged until Run returns.
    auto obs = Ort::Value::CreateTensor<float>(memory, step.observation.data(), step.observation.size(),
                                               shape.data(), shape.size());
    auto result = session.Run(Ort::RunOptions{}, inputs, &obs, 1, outputs, 1);
    // Points into memory owned by `result`, valid only while that lives.
    const float* actions = result[0].GetTensorData<float>();
    // Fatal, so that the loop below cannot index past the 14 outputs.
    ASSERT_EQ(result[0].GetTensorTypeAndShapeInfo().GetElementCount(), 14u);
    // A tolerance is needed because the runtime and numpy may round float operations differently.
    for (size_t i = 0; i < 14; ++i) EXPECT_NEAR(actions[i], step.expected_actions[i], 1e-5) << i;
  }
}

TEST_F(ModelDir, RecurrentModelCarriesItsStateLikeNumpy) {
  // The hidden size of 16 has to agree with the state shape and the two state vectors below.
  auto model = testing::make_model(dir_, "lstm.onnx", testing::ModelKind::recurrent, {.hidden = 16});
  ASSERT_TRUE(model) << model.error().text;

  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test");
  auto session = open_session(env, model->path);
  ASSERT_EQ(session.GetInputCount(), 3u);
  ASSERT_EQ(session.GetOutputCount(), 3u);
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const std::array<int64_t, 2> obs_shape{1, 61};
  const std::array<int64_t, 3> state_shape{1, 1, 16};
  // Both state vectors start at zero and live outside the loop, since each step's expected actions
  // depend on the steps before it.
  std::vector<float> h(16, 0.0f), c(16, 0.0f);
  const char* inputs[] = {"obs", "h_in", "c_in"};
  const char* outputs[] = {"actions", "h_out", "c_out"};
  for (auto& step : model->steps) {
    // The names in `inputs` are matched to these tensors by position. The state tensors view `h`
    // and `c` directly, so they pick up whatever the previous step stored there.
    std::array<Ort::Value, 3> feeds{
        Ort::Value::CreateTensor<float>(memory, step.observation.data(), 61, obs_shape.data(), 2),
        Ort::Value::CreateTensor<float>(memory, h.data(), h.size(), state_shape.data(), 3),
        Ort::Value::CreateTensor<float>(memory, c.data(), c.size(), state_shape.data(), 3)};
    auto result = session.Run(Ort::RunOptions{}, inputs, feeds.data(), 3, outputs, 3);
    const float* actions = result[0].GetTensorData<float>();
    for (size_t i = 0; i < 14; ++i) EXPECT_NEAR(actions[i], step.expected_actions[i], 1e-5) << i;
    // Copied out before `result` is destroyed at the end of the iteration. Without these two
    // copies every step would start from zero state, and the comparison would no longer test the
    // carried state.
    std::copy_n(result[1].GetTensorData<float>(), 16, h.begin());
    std::copy_n(result[2].GetTensorData<float>(), 16, c.begin());
  }
}

// The outcome is remembered per process, so each environment runs in a fresh one.
TEST(OrtLibraryPath, MissingLibraryIsReportedNotFatal) {
  // The threadsafe style runs the test binary anew for the child instead of only forking, so an
  // outcome remembered in this process is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the error text names the path and both calls return the same
  // object, which shows that the outcome is stored. _Exit skips static destructors and exit
  // handlers.
  EXPECT_EXIT(
      {
        ::setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so", 1);
        const auto& first = zorl_control::policy::ort_loadable();
        const auto& again = zorl_control::policy::ort_loadable();
        bool reported = !first && first.error().text.find("/nonexistent/libonnxruntime.so") != std::string::npos;
        std::_Exit(reported && &first == &again ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OrtLibraryPath, EmptyVariableMeansTheDefaultName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the chosen name is compared; the statement does not ask for the library to be loaded.
  EXPECT_EXIT(
      {
        ::setenv("ORT_DYLIB_PATH", "", 1);
        std::_Exit(zorl_control::policy::ort_dylib_path() == "libonnxruntime.so" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
