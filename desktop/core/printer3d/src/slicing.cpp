/*
 * Slices a painted model through the mesh helper. printer_slice makes all its checks on the
 * request first, then claims the local job, records the "slicing" phase and hands a SliceJob to a
 * blocking worker. finish_slice runs there and ends the phase as "failed" or "complete". Since the
 * command has returned by then, the status in the model folder is how the result reaches the page.
 */
#include "corvane/printer3d/slicing.hpp"

#include <cmath>
#include <memory>

#include "corvane/json_member.hpp"
#include "corvane/printer3d/painting.hpp"
#include "corvane/printer3d/slicer.hpp"
#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

// Accepts whole, non-negative numbers in either integer form: 4 gives 4, while -1, 4.0 and "4"
// give nothing.
std::optional<std::uint64_t> stored_revision(const nlohmann::json& painting) {
  if (!painting.is_object()) return std::nullopt;
  const auto revision = painting.find("revision");
  if (revision == painting.end()) return std::nullopt;
  if (revision->is_number_unsigned()) return revision->get<std::uint64_t>();
  if (revision->is_number_integer() && revision->get<std::int64_t>() >= 0)
    return std::uint64_t(revision->get<std::int64_t>());
  return std::nullopt;
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

}  // namespace

// Both sides are optional, and an absent value equals only an absent one. A painting at revision 4
// does not match a request for 3 or a request that names no revision.
bool painting_current(const nlohmann::json& painting, const Request& request) {
  return string_member(painting, "mesh_hash") == request.meshHash &&
         stored_revision(painting) == request.paintingRevision;
}

void finish_slice(SliceJob job) {
  const auto answer = run_mesh_helper(job.helper, job.folder, job.request);
  if (!answer) {
    (void)write_status(job.folder, {{"phase", "failed"}, {"message", answer.error().text}});
    return;
  }
  // Read after the helper has finished, so the new outputs are appended to the list as it stands
  // now. An earlier [model.stl] stays in front of what this run made.
  const auto status = read_status(job.folder);
  auto outputs = nlohmann::json::array();
  if (const auto earlier = status.is_object() ? status.find("outputs") : status.end();
      earlier != status.end() && earlier->is_array())
    outputs = *earlier;
  if (const auto made = answer->is_object() ? answer->find("outputs") : answer->end();
      made != answer->end() && made->is_array())
    for (const auto& output : *made) outputs.push_back(output);
  (void)write_status(
      job.folder,
      {{"phase", "complete"}, {"message", slicing_complete}, {"outputs", std::move(outputs)}});
}

Result<nlohmann::json> printer_slice(const PrintCall& call) {
  const auto& request = call.request;
  if (auto bound = require_bound_scope(*call.host.state, call.caller, request.scope, true); !bound)
    return std::unexpected(bound.error());
  const auto folder = model_folder(call);
  if (!folder) return std::unexpected(folder.error());
  const auto slicer = detect_slicer(call.host.folders(), call.host.environment);
  if (!slicer) return corvane::fail(slicer_not_chosen);
  if (!request.sizeMm) return corvane::fail(size_missing);
  const double size = *request.sizeMm;
  // Both bounds are allowed: 5 and 1000 pass, 4.9 does not. NaN compares false with everything, so
  // only the isfinite test stops it.
  if (!std::isfinite(size) || size < 5 || size > 1000) return corvane::fail(size_out_of_range);
  const auto painting = read_json_file(*folder / painting_file);
  if (!painting) return std::unexpected(painting.error());
  // Refuses to slice a painting other than the one the page asked for by mesh hash and revision.
  if (!painting_current(*painting, request)) return corvane::fail(painting_stale);
  // Claimed after the checks above, so a refused request leaves the stored status as it was.
  auto job = begin_local_job(call.host.state, job_key(request.scope));
  if (!job) return std::unexpected(job.error());
  auto status =
      write_status(*folder, {{"phase", "slicing"}, {"message", slicing_started}, {"sizeMm", size}});
  if (!status) return status;
  const auto config = data_folder(call.host);
  if (!config) return std::unexpected(config.error());
  // Unset options are sent as null, not left out, so the helper gets the same keys each time;
  // usePainting falls back to false.
  auto slice = std::make_shared<SliceJob>(
      SliceJob{.guard = std::move(*job),
               .helper = call.host.mesh_helper(),
               .folder = *folder,
               .request = {{"action", "slice"},
                           {"slicer", path_text(*slicer)},
                           {"configFolder", path_text(*config)},
                           {"meshHash", or_null(request.meshHash)},
                           {"paintingRevision", or_null(request.paintingRevision)},
                           {"sizeMm", size},
                           {"usePainting", request.usePainting.value_or(false)},
                           {"printerId", or_null(request.printerId)}}});
  call.host.spawn_blocking([slice] { finish_slice(std::move(*slice)); });
  return status;
}

}  // namespace corvane::printer3d
