#pragma once
// Tiny ONNX policy models made at test time by the generator script (python3
// with onnx and numpy), with numpy's answers for a few steps beside them.
#include <filesystem>
#include <string>
#include <vector>

#include "zorl/error.hpp"

namespace testing {

struct ModelStep {
  std::vector<float> observation;
  std::vector<float> expected_actions;
};

struct GeneratedModel {
  std::filesystem::path path;
  // Consecutive steps; for a recurrent model each starts from the state the
  // previous one left.
  std::vector<ModelStep> steps;
};

enum class ModelKind { feed_forward, recurrent };

struct ModelShape {
  int observations = 61;
  int actions = 14;
  int hidden = 8;  // recurrent only
  int seed = 7;
};

// Writes `dir`/`file_name` (the directory must exist) and reads back the
// expected steps. Fails with the generator's output when it fails.
zorl::Result<GeneratedModel> make_model(const std::filesystem::path& dir, const std::string& file_name,
                                        ModelKind kind, ModelShape shape = {});

}  // namespace testing
