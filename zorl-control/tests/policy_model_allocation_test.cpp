// A steady policy step allocates no more than the bare runtime run it wraps:
// its tensors, run options and state buffers are made once at load.
#include <gtest/gtest.h>

#include <cstddef>

#include "testing/allocation_count.hpp"
#include "testing/bare_policy_run.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/policy/ort_runtime.hpp"
#include "zorl_control/policy/policy_model.hpp"

namespace zorl_control::policy {
namespace {

// Steps run before counting starts, so that one-time allocations of the first runs are not charged
// to the steady state.
constexpr int WARM_UP = 5;
constexpr int STEPS = 50;

TEST(PolicyStepAllocations, NoneBeyondTheBareRuntimeRun) {
  ASSERT_TRUE(ort_loadable());
  ::testing::TempFolder dir("policy-allocations");
  struct Case {
    const char* label;
    ::testing::ModelKind kind;
    // Shape of the recurrent state for the bare run, as layers, batch and hidden size; empty for a
    // model without state.
    std::vector<std::int64_t> state;
  };
  for (const Case& c : {Case{"feed-forward", ::testing::ModelKind::feed_forward, {}},
                        Case{"recurrent", ::testing::ModelKind::recurrent, {1, 1, 8}}}) {
    SCOPED_TRACE(c.label);
    auto made = ::testing::make_model(dir.path(), std::string(c.label) + ".onnx", c.kind);
    ASSERT_TRUE(made) << made.error().text;
    auto model = load_model(made->path, Observation{});
    ASSERT_TRUE(model) << model.error().text();
    auto bare = ::testing::BarePolicyRun::open(made->path, c.state);
    ASSERT_TRUE(bare) << bare.error().text;

    Observation obs{};
    obs.fill(0.25f);
    bare->observation() = obs;
    // Both sides get the same observation and the same number of warm-up runs, so their counts can
    // be compared.
    for (int i = 0; i < WARM_UP; ++i) {
      ASSERT_TRUE(model->step(obs));
      ASSERT_TRUE(bare->run());
    }
    const ::testing::AllocationCount ours;
    for (int i = 0; i < STEPS; ++i) ASSERT_TRUE(model->step(obs));
    // The count is read before the bare runs begin, or they would be included. The division drops
    // a remainder: 103 allocations over 50 steps give 2 per step, so a few stray ones do not fail
    // the test, while one more in each step does.
    const std::size_t ours_per_step = ours.on_this_thread() / STEPS;
    const ::testing::AllocationCount reference;
    for (int i = 0; i < STEPS; ++i) ASSERT_TRUE(bare->run());
    const std::size_t bare_per_step = reference.on_this_thread() / STEPS;
    // Equality with the reference is asked for, not zero, because the runtime may allocate in its
    // own run.
    EXPECT_EQ(ours_per_step, bare_per_step) << "bare run: " << bare_per_step;
  }
}

}  // namespace
}  // namespace zorl_control::policy
