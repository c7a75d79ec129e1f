/*
 * Supplies the single ONNX Runtime environment of the process and session options that keep each
 * model on one thread.
 */
#include "zorl_control/policy/policy_session.hpp"

#include <onnxruntime_session_options_config_keys.h>

namespace zorl_control::policy {

Ort::Env& policy_env() {
  // Allocated once and not deleted, so sessions destroyed late in shutdown still find it alive.
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "policy");
  return *env;
}

Ort::SessionOptions policy_session_options() {
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  // A spinning pool is what gives tiny models multi-millisecond tails.
  options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
  options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
  return options;
}

}  // namespace zorl_control::policy
