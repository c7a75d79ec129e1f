#pragma once
// The built-in path commands of the main page: text operations on paths as
// this system writes them (`basename`, `dirname`, `extname`, `is_absolute`,
// `join`, `normalize`, `resolve`) and the folders a page may ask for by kind
// (`resolve_directory`, the kind's number and an optional relative path).
// Answers are texts (a boolean for `is_absolute`); refusals "unknown path"
// (no such folder on this system), "path has no parent", "path has no
// extension", "path has no file name", "paths must be texts",
// "unknown directory <n>". Pure but for the folders; any thread.

#include <functional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::shell {

// Lexically normal, without a trailing separator (but for the root); "." for nothing.
std::string normalized_path(const std::string& path);

// `folders` is looked up at each call (it comes with the framework).
Result<void> add_path_commands(platform::Bridge& bridge,
                               std::function<const platform::KnownFolders*()> folders);

}  // namespace corvane::shell
