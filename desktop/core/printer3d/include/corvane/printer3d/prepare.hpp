#pragma once
// `printer_prepare`: brings one model version of a box task onto this
// computer. The model address must be the scope's task and version, and the
// box must confirm owner, task and version; a model whose mesh files and
// mesh data are in place is answered as it stands; otherwise the one local
// job is admitted, the starting phase recorded and answered, and the
// download job (or, with the mesh files present, the preparation alone)
// left running. Blocking; any thread but the UI thread.

#include <filesystem>
#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer3d/mesh_helper.hpp"
#include "corvane/printer3d/print_commands.hpp"

namespace corvane::printer3d {

inline constexpr const char* model_ready = "模型已就绪，可在本机上色和切片";

// Runs the helper's "prepare" in the model folder and records "ready" with
// every key of its value, `outputs` led by "model.stl" (added once). Gives
// the record as written, or the helper's or the write's text; a value that
// is neither an object nor null fails with `helper_failed`.
Result<nlohmann::json> prepare_outputs(const MeshHelperHost& helper,
                                       const std::filesystem::path& folder);

Result<nlohmann::json> printer_prepare(const PrintCall& call);

}  // namespace corvane::printer3d
