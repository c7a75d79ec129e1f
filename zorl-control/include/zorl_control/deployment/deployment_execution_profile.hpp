#pragma once
// The runtime execution profile ("deployment-execution.json"): one action
// scale and two target low-pass coefficients to run a model with, in place of
// its contract's roller execution coefficients.
//
// Read strictly: exactly the six members below (or an array of six values in
// this order), each once, and nothing after the value but white space. Pure;
// any thread.
#include <string>
#include <string_view>

#include "zorl/error.hpp"

namespace zorl_control::deployment {

struct DeploymentContract;

struct RuntimeExecutionProfile {
  // Declaration order is also the order the profile is written in.
  std::string schema;
  std::string model_sha256;
  std::string mode;
  double action_scale = 0.0;
  double head_lowpass = 0.0;
  double legs_lowpass = 0.0;

  bool operator==(const RuntimeExecutionProfile&) const = default;

  // The profile held by `bytes`; the error is the reader's message with its
  // position ("unknown field `comment`, expected one of ... at line 1 column 12").
  static zorl::Result<RuntimeExecutionProfile> read(std::string_view bytes);

  // Whether this profile may run the model whose digest is `model_sha256`
  // under `contract`: only the unfiltered scale-1 velocity-stand walk contract
  // takes a uniform profile.
  zorl::Result<void> check_uniform(const DeploymentContract& contract,
                                   std::string_view model_sha256) const;
};

}  // namespace zorl_control::deployment
