#pragma once
// How every policy session is made: one runtime environment for the process,
// and options for tiny models (highest graph optimisation, one intra- and
// one inter-operator thread, no spinning). The policy model uses them, and
// so does any measurement that compares a bare runtime run with it.
//
// The runtime must be loadable (`ort_loadable`) before either is called.
#include <onnxruntime_cxx_api.h>

namespace zorl_control::policy {

// Never destroyed: sessions may outlive any static owner.
Ort::Env& policy_env();

Ort::SessionOptions policy_session_options();

}  // namespace zorl_control::policy
