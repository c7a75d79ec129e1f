#pragma once
// The two one-shot tools of gaitd, which open neither the servo bus nor the
// socket, read no parameter file and log nothing: one compact JSON line on
// `out` and status 0, or (validate-policy only) the loader's display text on
// `err` and status 1.
//
// Any thread; validate-policy blocks while ONNX Runtime loads and probes the model.
#include <filesystem>
#include <iosfwd>

namespace gaitd::tools {

// {"build":"<BUILD_ID>","model_api":2,"official_version":"0.15.1"}
int deployment_info(std::ostream& out);

// {"actions":14,"input":"obs","observations":61,"valid":true} when the model
// at `path` loads with the daemon's loader and answers one probe step.
int validate_policy(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

}  // namespace gaitd::tools
