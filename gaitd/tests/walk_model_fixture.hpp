#pragma once
// A policy for loop tests: the walk slot holds a generated model whose every
// action is 0.5, without deployment documents, and every other slot is off.
#include <filesystem>

#include "gaitd_params/params.hpp"
#include "testing/onnx_models.hpp"
#include "zorl/error.hpp"

namespace gaitd_test {

// The generated model alone, as `walk.onnx` in `dir`.
inline zorl::Result<std::filesystem::path> constant_walk_model(const std::filesystem::path& dir) {
  ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
  layout.constant_action = 0.5f;
  return ::testing::make_interface_model(dir, "walk.onnx", layout);
}

inline zorl::Result<void> use_constant_walk_model(gaitd_params::Params& params,
                                                  const std::filesystem::path& dir) {
  auto made = constant_walk_model(dir);
  if (!made) return std::unexpected(std::move(made.error()));
  params.policy.enabled = true;
  params.policy.walk = *made;
  for (auto* slot : {&params.policy.stand, &params.policy.sitstand, &params.policy.ground_pick,
                     &params.policy.kick_left, &params.policy.kick_right, &params.policy.roulade}) {
    *slot = "none";
  }
  return {};
}

}  // namespace gaitd_test
