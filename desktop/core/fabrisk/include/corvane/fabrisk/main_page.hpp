#pragma once
// What the workbench commands check before anything else: the caller must be
// the window "main" showing a page of the local content origin (plain: no
// port, user or password; the same host over another scheme is refused).
// And whether the workbench service ships beside the program.

#include <filesystem>
#include <optional>
#include <string>

#include "corvane/platform/web_view.hpp"

namespace corvane::fabrisk {

inline constexpr const char* not_main_page = "仅 Corvane 主页面可打开 Fabrisk 工作台";
inline constexpr const char* page_unknown = "无法确认页面来源";

// The refusal text, or none when the caller may go on.
std::optional<std::string> require_main_page(const platform::WebView& window);

// True exactly when "fabrisk-runtime/fabrisk-service/fabrisk-service.exe"
// under `resource_dir` is a regular file itself (a symbolic link there, even
// to a program, reads as missing); any error in looking reads as false.
bool service_exe_path_exists(const std::filesystem::path& resource_dir);

}  // namespace corvane::fabrisk
