#pragma once
// The mesh helper: a program installed beside this one (in the resource
// folder's "printer-worker") that does the heavy mesh and slicing work. One
// run is one child process with a fresh pair of exchange files in the run's
// folder: it is started with "--request <file> --result <file>", without a
// window or standard streams, and polled until it ends or overruns its
// limit. Only one run is in progress at a time (the local job's).
//
// Blocking: `run_mesh_helper` waits for the child on the calling thread,
// which must not be the UI thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::printer3d {

inline constexpr const char* helper_folder_unknown = "无法找到本地网格助手";
inline constexpr const char* helper_missing =
    "此安装包缺少本地网格助手，请安装包含 3D 打印功能的 Windows 版本";
inline constexpr const char* helper_not_started = "本地网格助手启动失败，请检查安装是否完整";
inline constexpr const char* helper_unqueryable = "无法查询本地处理进程";
inline constexpr const char* helper_overran = "本地处理超过 35 分钟，请减少模型复杂度后重试";
inline constexpr const char* helper_failed = "本地处理失败，请查看任务目录中的日志";
inline constexpr const char* helper_thread_failed = "本地处理线程异常";

struct HelperTiming {
  std::chrono::milliseconds limit{std::chrono::minutes(35)};
  std::chrono::milliseconds poll{200};
};

// What a run uses of the program.
struct MeshHelperHost {
  std::function<Result<std::filesystem::path>()> resource_dir;
  platform::Processes* processes = nullptr;
  HelperTiming timing{};
};

// The helper as installed under `resource_dir`/"printer-worker": the program
// "corvane-printer-worker.exe", else "python.exe" with "-I", "-B" and
// "app/worker.py" (regular files, links followed). No streams, no working
// folder of its own. Fails with `helper_folder_unknown` when the resource
// folder is unknown, `helper_missing` when neither form is there.
Result<platform::ProcessSpec> find_mesh_helper(const Result<std::filesystem::path>& resource_dir);

// Runs the helper on `request` (an object; its "folder" becomes `folder`)
// and gives the result's `value` (null when it has none) when the result
// says `ok` true, whatever the exit status. Fails with the finding's texts,
// the request file's write failure (nothing started), `helper_not_started`,
// `helper_unqueryable`, `helper_overran` (the child is ended), the result
// file's read failure (`file_not_ready` when there is none), the result's
// `error` text (even empty) or `helper_failed`. Both exchange files are gone
// afterwards, whatever happened.
Result<nlohmann::json> run_mesh_helper(const MeshHelperHost& host,
                                       const std::filesystem::path& folder, nlohmann::json request);

}  // namespace corvane::printer3d
