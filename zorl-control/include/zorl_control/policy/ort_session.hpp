#pragma once
// What every small model on the robot runs with: one runtime environment for
// the process and sessions of one intra-op and one inter-op thread that never
// spin. Use only once ort_loadable() succeeded.
#include <onnxruntime_cxx_api.h>

namespace zorl_control::policy {

// Made on first use and ended at exit, before the library's own statics are
// freed (its thread would otherwise run on into them). So no session may
// outlive `main`, except on a thread that holds an OrtEnvHold.
Ort::Env& ort_env();

// Taken by a thread that is never joined and may still make or run sessions
// when the process exits: while one is held the environment is left alone at
// exit. False when taken after the environment ended; the thread must then
// touch no session. Any thread.
class OrtEnvHold {
 public:
  OrtEnvHold();
  ~OrtEnvHold();
  OrtEnvHold(const OrtEnvHold&) = delete;
  OrtEnvHold& operator=(const OrtEnvHold&) = delete;

  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// Full graph optimisation, one thread each, spinning off.
Ort::SessionOptions small_model_session_options();

}  // namespace zorl_control::policy
