#pragma once
// The workbench's page commands, all for the main window's own page alone
// (`require_main_page` first):
// - `fabrisk_runtime_available`: whether the service ships; answered on the
//   calling thread, false when the install folder is unknown.
// - `fabrisk_runtime_start` (`account`: optional text, null as absent):
//   binds the account and launches or reuses the service on a blocking
//   task; the session {url, account, generation}.
// - `fabrisk_runtime_alive` (`account`, `generation`: texts): whether that
//   start's service is the live one; a blocking task.
// - `fabrisk_runtime_stop`: binds no account and stops the service; null.
// Blocking work goes to `Host::spawn_blocking`; work that cannot be
// handed over or throws answers the command's own text.

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::fabrisk {

inline constexpr const char* auth_not_ready = "当前 WebView2 未支持工作台会话授权，请更新 WebView2";
inline constexpr const char* install_dir_unknown = "无法读取工作台安装目录";
inline constexpr const char* start_interrupted = "工作台启动任务已中断";
inline constexpr const char* alive_unknown = "无法确认本机工作台状态";
inline constexpr const char* stop_interrupted = "工作台关闭任务已中断";

Result<void> add_workbench_commands(host::Host& app);

}  // namespace corvane::fabrisk
