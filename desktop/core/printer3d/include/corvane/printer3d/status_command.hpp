#pragma once
// `printer_status`: the model's status record for the page, repairing a
// busy phase that no running job stands behind any more (the program ended
// or failed during it). Blocks on the disk; any thread but the UI thread.

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/printer3d/guard.hpp"
#include "corvane/printer3d/request.hpp"
#include "corvane/printer3d/state.hpp"

namespace corvane::printer3d {

inline constexpr const char* interrupted = "上次本地处理被中断，已保留模型与旧产物，请重新操作";

// After `require_bound_scope` for a model, makes the model folder and
// answers its record: as read while a job of this model is registered;
// rewritten as "failed" with `interrupted` when it says a busy phase and no
// such job runs; as read otherwise. Decides under the job lock, so no job
// can be admitted meanwhile. Nothing is deleted. `folders` absent counts as
// an unknown data folder.
Result<nlohmann::json> printer_status(PrinterState& state, const platform::KnownFolders* folders,
                                      const Caller& caller, const Scope& scope);

}  // namespace corvane::printer3d
