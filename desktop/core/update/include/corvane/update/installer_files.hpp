#pragma once
// Where the installer's update files live, and the safe file name an
// installer gets from the name the page supplies. Any thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::update {

inline constexpr const char* updates_storage_unavailable = "更新存储不可用";
inline constexpr const char* updates_dir_not_created = "无法创建更新目录";
inline constexpr const char* default_installer_name = "Pelicorn-Setup.exe";

// "updates" under the program's data folder, created with its parents on
// every call. Fails with `updates_storage_unavailable` when there is no data
// folder, `updates_dir_not_created` when it cannot be made.
Result<std::filesystem::path> updates_dir(const platform::KnownFolders& folders);

// The page's name without `"*/:<>?\|`, trimmed of white space and then of
// dots at both ends; `default_installer_name` when nothing is left. Other
// characters, controls included, stay: the caller still checks the extension.
// `supplied` must be well-formed UTF-8 (as the bridge hands text over).
std::string installer_file_name(std::string_view supplied);

// The whole file (never held up by a pipe at the name), or the system's
// description of why it cannot be read.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace corvane::update
