/*
 * Readies one scoped model for painting, in two stages. printer_prepare checks the caller's
 * binding, the model address and the box's task answer, then either returns a status that already
 * records the mesh or claims the local job and hands a DownloadJob to a blocking worker.
 * prepare_outputs runs the mesh helper on the model folder and turns its answer into the "ready"
 * status. Both stages leave their progress in the status kept in that folder, which is where the
 * page's view of the work comes from.
 */
#include "corvane/printer3d/prepare.hpp"

#include "corvane/json_member.hpp"
#include "corvane/printer3d/download.hpp"
#include "corvane/printer3d/model_address.hpp"
#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {
namespace {

// Entries that are not objects are passed over, and an object without an id compares as null, so
// neither counts as the model.
bool has_model_output(const nlohmann::json& outputs) {
  for (const auto& output : outputs)
    if (output.is_object() && output.value("id", nlohmann::json()) == "model.stl") return true;
  return false;
}

// The mesh data the page paints with is recorded.
bool mesh_recorded(const nlohmann::json& status) {
  if (!status.is_object()) return false;
  const auto hash = string_member(status, "meshHash");
  const auto faces = status.find("faceCount");
  // The unsigned case is asked first because a count above the signed 64-bit range would turn
  // negative if read as signed. A count of 12 passes; 0, -1 and 12.0 do not.
  return hash && !hash->empty() && faces != status.end() &&
         (faces->is_number_unsigned()
              ? faces->get<std::uint64_t>() >= 1
              : faces->is_number_integer() && faces->get<std::int64_t>() >= 1);
}

}  // namespace

Result<nlohmann::json> prepare_outputs(const MeshHelperHost& helper,
                                       const std::filesystem::path& folder) {
  auto value = run_mesh_helper(helper, folder, {{"action", "prepare"}});
  if (!value) return std::unexpected(value.error());
  // Its keys go into the status: any other answer is a failed run.
  if (!value->is_null() && !value->is_object()) return corvane::fail(helper_failed);
  // Read only after the helper has run, so the list built below starts from the outputs as that
  // run left them.
  const auto status = read_status(folder);
  auto outputs = nlohmann::json::array();
  if (status.is_object() && status.contains("outputs") && status["outputs"].is_array())
    outputs = status["outputs"];
  // A missing model entry goes to the front: [a] becomes [model.stl, a]. A list that already has
  // it keeps its order.
  if (!has_model_output(outputs))
    outputs.insert(outputs.begin(),
                   nlohmann::json{{"id", "model.stl"}, {"name", "model.stl"}, {"kind", "stl"}});
  auto patch = value->is_null() ? nlohmann::json::object() : std::move(*value);
  // Set last, so these three override keys of the same name in the helper's answer.
  patch["phase"] = "ready";
  patch["message"] = model_ready;
  patch["outputs"] = std::move(outputs);
  return write_status(folder, patch);
}

Result<nlohmann::json> printer_prepare(const PrintCall& call) {
  const auto& scope = call.request.scope;
  auto& state = *call.host.state;
  if (auto bound = require_bound_scope(state, call.caller, scope, true); !bound)
    return std::unexpected(bound.error());
  const auto box = call.host.box();
  const auto address = check_model_url(call.request.modelUrl, scope, box.relay_host);
  if (!address) return std::unexpected(address.error());
  auto client = box_client(box);
  const auto answer = download_from_box(*client, address->task_url, scope.accountUuid);
  if (!answer) return std::unexpected(answer.error());
  if (auto task = check_task_answer(*answer, scope, address->version); !task)
    return std::unexpected(task.error());
  // The account may have changed while the box answered.
  if (auto bound = require_bound_scope(state, call.caller, scope, true); !bound)
    return std::unexpected(bound.error());
  const auto folder = model_folder(call);
  if (!folder) return std::unexpected(folder.error());

  const bool meshes =
      regular_file(*folder / "painting.json") && regular_file(*folder / "paint.stl");
  // Files and record together mean there is nothing to do, and no job is claimed. Files without
  // the record take the resume path.
  if (meshes) {
    auto status = read_status(*folder);
    if (mesh_recorded(status)) return status;
  }
  auto job = begin_local_job(call.host.state, job_key(scope));
  if (!job) return std::unexpected(job.error());
  const auto start =
      meshes ? nlohmann::json{{"phase", "preparing"}, {"message", "正在恢复本地模型状态"}}
             : nlohmann::json{{"phase", "downloading"},
                              {"message", "正在从盒子下载模型"},
                              {"downloadedBytes", 0},
                              {"totalBytes", nullptr}};
  // Written before the worker is spawned, so this starting phase cannot overwrite progress the
  // worker reports.
  auto status = write_status(*folder, start);
  if (!status) return std::unexpected(status.error());
  // The job guard moves into the DownloadJob and so outlives this call. The shared pointer keeps
  // the lambda copyable although the job's contents are moved out.
  auto download =
      std::make_shared<DownloadJob>(DownloadJob{.guard = std::move(*job),
                                                .resume = meshes,
                                                .folder = *folder,
                                                .model_url = address->url,
                                                .client = std::move(client),
                                                .account = scope.accountUuid,
                                                .helper = call.host.mesh_helper(),
                                                .progress_interval = call.host.progress_interval});
  call.host.spawn_blocking([download] { download_model(std::move(*download)); });
  return status;
}

}  // namespace corvane::printer3d
