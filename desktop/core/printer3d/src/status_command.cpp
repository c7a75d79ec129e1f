/*
 * Reports a model's stored status, and turns a busy phase that no running job stands behind into a
 * failure, so the page does not wait on work that was interrupted.
 */
#include "corvane/printer3d/status_command.hpp"

#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {

Result<nlohmann::json> printer_status(PrinterState& state, const platform::KnownFolders* folders,
                                      const Caller& caller, const Scope& scope) {
  if (auto bound = require_bound_scope(state, caller, scope, true); !bound)
    return std::unexpected(bound.error());
  if (!folders) return corvane::fail(data_dir_unknown);
  const auto folder = model_dir(*folders, scope);
  if (!folder) return std::unexpected(folder.error());
  const auto key = job_key(scope);
  // Reading, checking and writing happen inside one access to the job set, so no job can be added
  // or removed between the check and the write.
  auto answer = state.jobs.with([&](const std::set<std::string>& jobs) -> Result<nlohmann::json> {
    auto status = read_status(*folder);
    if (jobs.contains(key) || !busy_phase(status)) return status;
    return write_status(*folder, {{"phase", "failed"}, {"message", interrupted}});
  });
  if (!answer) return corvane::fail(state_broken);
  return std::move(*answer);
}

}  // namespace corvane::printer3d
