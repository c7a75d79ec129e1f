// A process that opened policies ends its runtime before the library's own
// statics go, so it exits cleanly every time (under the sanitizers too).
#include <gtest/gtest.h>

#include "testing/onnx_models.hpp"
#include "testing/program_process.hpp"
#include "testing/temp_folder.hpp"

namespace {

TEST(OrtExit, ProcessThatSteppedPoliciesExitsCleanlyEveryTime) {
  testing::TempFolder dir{"ort-exit"};
  for (const auto kind : {testing::ModelKind::feed_forward, testing::ModelKind::recurrent}) {
    auto model = testing::make_model(dir.path(), "policy.onnx", kind);
    ASSERT_TRUE(model) << model.error().text;
    for (int run = 0; run < 4; ++run) {
      testing::ProgramProcess probe(ORT_EXIT_PROBE, {model->path.string()}, {});
      EXPECT_EQ(probe.wait_exit(), 0) << "run " << run << ":\n" << probe.output();
      EXPECT_EQ(probe.output(), "stepped\n") << "run " << run;
    }
  }
}

}  // namespace
