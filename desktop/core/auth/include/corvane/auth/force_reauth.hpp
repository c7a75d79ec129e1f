#pragma once
// The marker that makes the next sign-in ask for a fresh login: a file
// "force_reauth" in the application data folder, holding "1". Sign-out
// leaves it; the next sign-in uses it up. Only its existence counts, and
// every file-system failure around it is ignored. Any thread; blocks on the
// disk briefly.

#include <filesystem>
#include <optional>

#include "corvane/platform/desktop_services.hpp"

namespace corvane::auth {

// Nothing when the data folder cannot be resolved.
std::optional<std::filesystem::path> force_reauth_path(const platform::KnownFolders& folders);

// True when the marker was there; it is deleted (a failed delete is ignored).
bool take_force_reauth(const platform::KnownFolders& folders);

// Writes the marker, creating the data folder when missing.
void mark_force_reauth(const platform::KnownFolders& folders);

}  // namespace corvane::auth
