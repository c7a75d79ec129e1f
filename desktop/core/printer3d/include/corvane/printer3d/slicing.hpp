#pragma once
// Local slicing: `printer_slice` checks that the page slices what it showed
// (the same mesh and painting revision as painting.json), records
// "slicing" and leaves the mesh helper's "slice" running as a background
// job, which alone records how it ended ("complete" with the new outputs
// after the earlier ones, or "failed"). Blocking; any thread but the UI
// thread.

#include <filesystem>
#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/printer3d/guard.hpp"
#include "corvane/printer3d/mesh_helper.hpp"
#include "corvane/printer3d/print_commands.hpp"

namespace corvane::printer3d {

inline constexpr const char* slicer_not_chosen = "请先选择已安装的 Anycubic Slicer Next";
inline constexpr const char* size_missing = "缺少模型尺寸";
inline constexpr const char* size_out_of_range = "模型尺寸需在 5～1000 毫米之间";
inline constexpr const char* painting_stale = "模型或配色版本已变化，请刷新后切片";
inline constexpr const char* slicing_started = "正在 Windows 本机切片，请保持应用运行";
inline constexpr const char* slicing_complete = "切片完成，请检查打印文件后使用";

// Whether painting.json's string `mesh_hash` and non-negative integer
// `revision` (any other value counts as absent) are the request's
// `meshHash` and `paintingRevision`, absent for absent.
bool painting_current(const nlohmann::json& painting, const Request& request);

struct SliceJob {
  LocalJobGuard guard;
  MeshHelperHost helper;
  std::filesystem::path folder;
  nlohmann::json request;  // the helper's "slice" request
};

// Runs the slice and records its end in the model's status; a failed write
// is not told to anyone. The job's guard ends with it.
void finish_slice(SliceJob job);

// The status as written at the start, with the slice left running.
Result<nlohmann::json> printer_slice(const PrintCall& call);

}  // namespace corvane::printer3d
