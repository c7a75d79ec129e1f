#include "zorl_control/policy/ort_session.hpp"

#include <onnxruntime_session_options_config_keys.h>

#include <cstdlib>
#include <mutex>

namespace zorl_control::policy {
namespace {

struct OrtEnvState {
  std::mutex mutex;
  Ort::Env* env = nullptr;
  int holds = 0;
  bool ended = false;
};

// Never destroyed: exit handlers and detached threads use it to the end.
OrtEnvState& ort_env_state() {
  static OrtEnvState* const state = new OrtEnvState;
  return *state;
}

// Exit handlers run in reverse order of registration, so this one,
// registered after the library was opened, runs before its statics go.
void end_ort_env() {
  OrtEnvState& state = ort_env_state();
  const std::lock_guard lock(state.mutex);
  if (state.holds > 0) return;
  delete state.env;
  state.env = nullptr;
  state.ended = true;
}

}  // namespace

Ort::Env& ort_env() {
  static Ort::Env* const env = [] {
    OrtEnvState& state = ort_env_state();
    auto* made = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "zorl");
    {
      const std::lock_guard lock(state.mutex);
      state.env = made;
    }
    std::atexit(end_ort_env);
    return made;
  }();
  return *env;
}

OrtEnvHold::OrtEnvHold() {
  OrtEnvState& state = ort_env_state();
  const std::lock_guard lock(state.mutex);
  held_ = !state.ended;
  if (held_) ++state.holds;
}

OrtEnvHold::~OrtEnvHold() {
  if (!held_) return;
  OrtEnvState& state = ort_env_state();
  const std::lock_guard lock(state.mutex);
  --state.holds;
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
