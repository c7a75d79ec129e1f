#include "corvane/printer3d/task_store.hpp"

namespace corvane::printer3d {

nlohmann::json default_status() {
  return {{"phase", "idle"},
          {"message", "等待从盒子下载模型"},
          {"downloadedBytes", 0u},
          {"totalBytes", nullptr},
          {"meshHash", nullptr},
          {"faceCount", nullptr},
          {"paintingRevision", 0u},
          {"sizeMm", 100u},
          {"outputs", nlohmann::json::array()}};
}

bool busy_phase(const nlohmann::json& status) {
  if (!status.is_object()) return false;
  const auto phase = status.find("phase");
  return phase != status.end() &&
         (*phase == "downloading" || *phase == "preparing" || *phase == "slicing");
}

nlohmann::json read_status(const std::filesystem::path& model_folder) {
  auto status = read_json_file(model_folder / status_file);
  return status ? std::move(*status) : default_status();
}

Result<nlohmann::json> write_status(const std::filesystem::path& model_folder,
                                    const nlohmann::json& patch) {
  auto status = read_status(model_folder);
  if (status.is_object() && patch.is_object())
    for (const auto& [name, value] : patch.items()) status[name] = value;
  if (auto written = write_json_atomic(model_folder / status_file, status); !written)
    return std::unexpected(written.error());
  return status;
}

}  // namespace corvane::printer3d
