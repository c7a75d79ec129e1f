#pragma once
// Tiny ONNX policy models made at test time by the generator script (python3
// with onnx and numpy), with numpy's answers for a few steps beside them.
#include <filesystem>
#include <optional>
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

// One declared tensor of an interface model: element type "float", "double"
// or "int64", and its dimensions with -1 for a dynamic one.
struct TensorDecl {
  std::string name;
  std::vector<long> dims;
  std::string type = "float";
};

// A model that declares exactly the given tensors; its numbers are not
// checked against numpy. The first output is computed from the first input,
// `actions_made` values wide (default: the last declared dimension), with one
// NaN when `nan_action`; every later output k is 0.5 * input k + 1 (NaN
// throughout for output 1 when `nan_state`).
struct InterfaceModel {
  std::vector<TensorDecl> inputs;
  std::vector<TensorDecl> outputs;
  int actions_made = -1;
  bool nan_action = false;
  bool nan_state = false;
  // Every action this value, whatever the observation.
  std::optional<float> constant_action{};
};

// Writes `dir`/`file_name` (the directory must exist) and reads back the
// expected steps. Fails with the generator's output when it fails.
zorl::Result<GeneratedModel> make_model(const std::filesystem::path& dir,
                                        const std::string& file_name, ModelKind kind,
                                        ModelShape shape = {});

zorl::Result<std::filesystem::path> make_interface_model(const std::filesystem::path& dir,
                                                         const std::string& file_name,
                                                         const InterfaceModel& model);

// A petting model: input "mel" [1, 1, 40, 100], output "scores" [1, `width`],
// every score `score`, or computed from the input when none.
zorl::Result<std::filesystem::path> make_pet_model(const std::filesystem::path& dir,
                                                   const std::string& file_name,
                                                   std::optional<float> score, long width = 2);

}  // namespace testing
