/*
 * Supplies the shared ONNX Runtime environment and the options that keep each small model on one
 * thread. The environment is created on first use and never deleted, so no destructor runs for it
 * at exit.
 */
#include "zorl_control/policy/ort_session.hpp"

#include <onnxruntime_session_options_config_keys.h>

namespace zorl_control::policy {

Ort::Env& ort_env() {
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "zorl");
  return *env;
}

Ort::SessionOptions small_model_session_options() {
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
