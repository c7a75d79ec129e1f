#pragma once
// What operators and tools see of a loaded model: its file, the digest of its
// bytes, its training task and the execution profile it runs with.
//
// Built by the model loader and read-only afterwards; writing is pure.
#include <filesystem>
#include <optional>
#include <string>

#include "zorl/error.hpp"
#include "zorl_control/deployment/deployment_execution_profile.hpp"

namespace zorl_control::deployment {

struct DeploymentIdentity {
  std::filesystem::path path;       // as the loader was handed it
  std::string sha256;               // digest text of the model file
  std::optional<std::string> task;  // absent without a contract
  std::optional<RuntimeExecutionProfile> runtime_execution_profile;

  bool operator==(const DeploymentIdentity&) const = default;

  // Compact JSON text: "null" without an identity, else
  // {"path","sha256","task","runtime_execution_profile"} in this order, the
  // profile's members in declaration order. Fails with "path contains invalid
  // UTF-8 characters" when the path is not UTF-8.
  static zorl::Result<std::string> write(const DeploymentIdentity* identity);
};

}  // namespace zorl_control::deployment
