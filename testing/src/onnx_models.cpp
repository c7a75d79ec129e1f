/*
 * Builds test models by running a Python script through the shell and returning what it left on
 * disk. Both generators format a command line, hand it to one helper that captures the output, and
 * turn a non-zero exit into an error carrying that output. The first also reads back the steps the
 * script expects, from a text file beside the model; the pet model is a preset of the interface
 * model.
 */
#include "testing/onnx_models.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing {
namespace {

// Stops at the first token that is not a number and drops the rest without an error: "1 2 x 3"
// gives 1 and 2.
std::vector<float> parse_floats(const std::string& text) {
  std::vector<float> out;
  std::istringstream in(text);
  double v = 0;
  while (in >> v) out.push_back(static_cast<float>(v));
  return out;
}

// Stderr is merged into stdout, so a failing script's messages end up in the error text. The
// status shown is the raw one from pclose, not the exit code: on Linux, exit code 1 shows as 256.
zorl::Result<std::string> run_capturing(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return zorl::fail("cannot start: " + command);
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  int status = ::pclose(pipe);
  if (status != 0) return zorl::fail(fmt::format("{} failed ({}): {}", command, status, out));
  return out;
}

// Each tensor becomes one quoted argument with a space in front, so the result can directly follow
// its flag. Dims {1, 1, 40, 100} end up as "1,1,40,100"; an empty list leaves the flag without
// values.
std::string declarations(const std::vector<TensorDecl>& tensors) {
  std::string text;
  for (const TensorDecl& tensor : tensors) {
    text += fmt::format(" '{}:{}:{}'", tensor.name, tensor.type, fmt::join(tensor.dims, ","));
  }
  return text;
}

}  // namespace

zorl::Result<GeneratedModel> make_model(const std::filesystem::path& dir,
                                        const std::string& file_name, ModelKind kind,
                                        ModelShape shape) {
  GeneratedModel model;
  model.path = dir / file_name;
  const char* kind_name = kind == ModelKind::feed_forward ? "feed_forward" : "recurrent";
  auto ran = run_capturing(
      fmt::format("'{}' '{}' {} '{}' --obs {} --actions {} --hidden {} --seed {}", ZORL_TEST_PYTHON,
                  ZORL_TEST_MODEL_SCRIPT, kind_name, model.path.string(), shape.observations,
                  shape.actions, shape.hidden, shape.seed));
  if (!ran) return zorl::fail(ran.error());

  std::ifstream expected(model.path.string() + ".expected");
  if (!expected)
    return zorl::fail("the generator wrote no expected steps for " + model.path.string());
  for (std::string line; std::getline(expected, line);) {
    // A step is two lists of numbers split at the first bar: "1 2|3" gives {1, 2} and {3}. A blank
    // line has no bar and fails the whole call.
    auto bar = line.find('|');
    if (bar == std::string::npos) return zorl::fail("malformed expected step: " + line);
    model.steps.push_back({parse_floats(line.substr(0, bar)), parse_floats(line.substr(bar + 1))});
  }
  return model;
}

zorl::Result<std::filesystem::path> make_interface_model(const std::filesystem::path& dir,
                                                         const std::string& file_name,
                                                         const InterfaceModel& model) {
  std::filesystem::path path = dir / file_name;
  std::string command = fmt::format("'{}' '{}' interface '{}' --inputs{} --outputs{}",
                                    ZORL_TEST_PYTHON, ZORL_TEST_MODEL_SCRIPT, path.string(),
                                    declarations(model.inputs), declarations(model.outputs));
  // A negative count leaves the flag out, while zero is still passed on.
  if (model.actions_made >= 0) command += fmt::format(" --actions-made {}", model.actions_made);
  if (model.nan_action) command += " --nan-action";
  if (model.nan_state) command += " --nan-state";
  if (model.constant_action) command += fmt::format(" --constant-action {}", *model.constant_action);
  auto ran = run_capturing(command);
  if (!ran) return zorl::fail(ran.error());
  return path;
}

zorl::Result<std::filesystem::path> make_pet_model(const std::filesystem::path& dir,
                                                   const std::string& file_name,
                                                   std::optional<float> score, long width) {
  InterfaceModel model;
  model.inputs = {{"mel", {1, 1, 40, 100}}};
  model.outputs = {{"scores", {1, width}}};
  model.constant_action = score;
  return make_interface_model(dir, file_name, model);
}

}  // namespace testing
