#pragma once
// What every small model on the robot runs with: one runtime environment for
// the process and sessions of one intra-op and one inter-op thread that never
// spin. Use only once ort_loadable() succeeded.
#include <onnxruntime_cxx_api.h>

namespace zorl_control::policy {

// Never destroyed: sessions may outlive any static owner. It starts no
// thread of its own (see ort_loadable), so nothing of it runs at exit.
Ort::Env& ort_env();

// Full graph optimisation, one thread each, spinning off.
Ort::SessionOptions small_model_session_options();

}  // namespace zorl_control::policy
