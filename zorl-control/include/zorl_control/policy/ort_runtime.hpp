#pragma once
// ONNX Runtime is not linked: the library is opened at run time, once per
// process, and its C++ API initialised over what it exports. A robot without
// the library keeps reporting the same text until the daemon restarts.
//
// Opening sets ORT_DISABLE_TELEMETRY=1 unless the environment has it: the
// library then starts no telemetry thread. Any thread may ask; the first
// question opens the library and concurrent askers wait for that outcome.
#include <string>

#include "zorl/error.hpp"

namespace zorl_control::policy {

// ORT_DYLIB_PATH when set and not empty, otherwise "libonnxruntime.so".
std::string ort_dylib_path();

// Success once the library at ort_dylib_path() opened and its API was
// initialised; otherwise the loader's text, remembered for the process.
// After success the Ort:: C++ API may be used.
const zorl::Result<void>& ort_loadable();

}  // namespace zorl_control::policy
