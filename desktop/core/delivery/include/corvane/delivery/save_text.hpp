#pragma once
// Saving an export of the page (a table as CSV, a log as text) where the
// user chooses: `save_text_file` ({name, content}) checks the suggested name
// and the size, shows the save dialog in the Downloads folder, and writes
// the text through a temporary file in the chosen folder that replaces the
// chosen file only once it is complete and flushed. A ".csv" export starts
// with the UTF-8 byte-order mark. Nothing is remembered afterwards.
//
// Answers {"cancelled": true} when the dialog was dismissed, else
// {"cancelled": false, "name", "path"}, from a task of the shared runtime
// (the dialog blocks it). Only the window "main" on the program's own
// origin may call it; the refusals are the `*_refused`/`*_invalid` texts
// below, every one before the dialog unless it is about the dialog's answer.

#include <string>
#include <string_view>

#include "corvane/platform/bridge.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::save_text {

inline constexpr std::string_view caller_refused = "文件保存请求来源无效";
inline constexpr std::string_view suggested_name_invalid = "请输入有效的 CSV 或 TXT 文件名";
inline constexpr std::string_view content_too_large = "导出内容超过 10 MB，请缩小时间范围";
inline constexpr std::string_view place_invalid = "保存位置无效";
inline constexpr std::string_view chosen_name_unusable = "保存文件名无效";
inline constexpr std::string_view chosen_name_invalid = "请使用 CSV 或 TXT 文件名";
inline constexpr std::string_view write_failed = "文件保存失败，请检查所选位置是否可写";

// Bytes an export may have, its byte-order mark included.
inline constexpr std::size_t max_export_bytes = 10 * 1024 * 1024;

// A plain ".csv" or ".txt" file name Windows accepts: 1 to 180 UTF-16 code
// units, no reserved device name before the first dot, no control
// characters or `/\:*?"<>|`, not ending in a dot or a space. `name` is
// well-formed UTF-8. Any thread.
bool is_export_file_name(std::string_view name);

platform::Command save_text_file_command(host::Host& app);

}  // namespace corvane::delivery::save_text
