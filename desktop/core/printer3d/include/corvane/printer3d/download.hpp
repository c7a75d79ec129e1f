#pragma once
// The download job: a model version comes from the box into "model.glb.part"
// of its folder, chunk by chunk, is checked as a GLB file and only then
// replaces "model.glb"; the mesh helper then prepares it. The page follows
// it through the model's status alone: progress about every
// `progress_interval`, "preparing" after the download, "ready" at the end,
// or "failed" with the step's text (the partial file removed, an earlier
// model kept).
//
// Runs detached on a blocking thread; it is the only writer of its model's
// status while it holds its job, which it releases however it ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "corvane/http_client.hpp"
#include "corvane/printer3d/guard.hpp"
#include "corvane/printer3d/mesh_helper.hpp"

namespace corvane::printer3d {

inline constexpr const char* model_too_large = "模型超过 200 MB，已停止下载";
inline constexpr const char* model_unreachable = "模型下载连接失败";
inline constexpr const char* model_not_created = "无法保存模型文件";
inline constexpr const char* model_interrupted = "模型下载中断，请重试";
inline constexpr const char* model_not_written = "写入模型失败，请检查磁盘空间";
inline constexpr const char* model_not_flushed = "保存模型失败";
inline constexpr const char* model_incomplete = "模型文件不完整";
inline constexpr const char* model_not_glb = "盒子返回的 GLB 格式或长度无效";
inline constexpr const char* model_not_saved = "无法保存模型";

// "模型下载失败（HTTP <status>），请重新连接盒子"
std::string model_refused(long status);

// The largest model; one of exactly this many bytes is accepted.
inline constexpr std::uint64_t model_limit = 209'715'200;

struct DownloadJob {
  LocalJobGuard guard;
  // The mesh files exist: only the preparation runs again.
  bool resume = false;
  std::filesystem::path folder;
  std::string model_url;  // as the page gave it
  std::shared_ptr<http::Client> client;
  std::string account;  // for the binding header
  MeshHelperHost helper;
  std::chrono::milliseconds progress_interval{400};
};

void download_model(DownloadJob job);

}  // namespace corvane::printer3d
