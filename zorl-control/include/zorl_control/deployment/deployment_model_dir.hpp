#pragma once
// A model directory: the ONNX model file and the documents the training
// export wrote beside it ("manifest.json", "deployment-contract.json", and
// optionally "deployment-runtime.json" and "deployment-execution.json").
//
// `load_model_dir` proves the documents belong to exactly this model file
// (its SHA-256 and its training task), validates the contract and applies the
// optional documents. It only reads files and keeps no state; it runs on the
// calling thread (the policy-load thread, a tool, start-up).
#include <filesystem>
#include <string>

#include "json/value.hpp"
#include "zorl/error.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"

namespace zorl_control::deployment {

// The contract of the model at `model_path`, with the runtime command ranges
// applied and the execution profile attached when their files exist.
// Documents are opened in a fixed order and the first failure is returned:
// "model has no directory"; "<document path>: <reason>" for a document; the
// bare operating-system text when the model file cannot be read; "model
// checksum or task differs from export manifest".
zorl::Result<DeploymentContract> load_model_dir(const std::filesystem::path& model_path);

// The whole file; the error is the operating system's text alone.
zorl::Result<std::string> read_whole_file(const std::filesystem::path& path);

// One JSON document read whole: "<path>: <operating-system text>" when it
// cannot be read, "<path>: <reader message>" when it is not one JSON value.
zorl::Result<json::Value> read_json_file(const std::filesystem::path& path);

}  // namespace zorl_control::deployment
