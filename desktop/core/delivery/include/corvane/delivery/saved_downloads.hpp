#pragma once
// The record of which file each saved download became: download id -> the
// saved file's full path, kept in `SavedDownloads` and in
// "saved-downloads.json" in the data folder (read once per run, rewritten
// whole through "saved-downloads.tmp" after every change, never deleted).
//
// Every operation blocks on the file system and holds the record's lock for
// its whole run: call them from a worker (the shared runtime), never from
// the UI thread. Failures are one sentence: a fixed Chinese prefix ending
// in "：" and the underlying reason.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/delivery/states.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::delivery::saved_downloads {

inline constexpr std::string_view record_file_name = "saved-downloads.json";

// The record's file, resolved afresh at each call:
// "无法获取下载记录目录：" + why the data folder is unknown.
Result<std::filesystem::path> file_path(const platform::KnownFolders& folders);

// With the record's lock held: the loaded map, reading `file` on the first
// call (an absent file is an empty record). A read or parse failure is the
// bare reason and leaves `slot` not loaded, so the next call tries again.
Result<SavedDownloads::Record*> load(std::optional<SavedDownloads::Record>& slot,
                                     const std::filesystem::path& file);

// With the record's lock held: writes `record` compactly to the sibling
// ".tmp" and renames it over `file`. The bare reason of the first failing
// step (a path that is not UTF-8 fails the whole write).
Result<void> save(const std::filesystem::path& file, const SavedDownloads::Record& record);

// The recorded path of `download_id` while it is still a regular file;
// nothing when unrecorded or gone (a gone entry is dropped and the record
// rewritten). Fails with "无法获取下载记录目录：" or "无法读取下载记录：" + reason.
Result<std::optional<std::filesystem::path>> lookup(SavedDownloads& state,
                                                    const platform::KnownFolders& folders,
                                                    std::string_view download_id);

// Renames `temporary` to `final_path` (replacing a file there) under the
// record's lock, then drops every entry for `final_path` (ASCII case
// ignored) and enters `download_id` (none or empty: no id) against it.
// Fails only with the rename's bare system reason, recording nothing; a
// record that cannot be read or written is logged to standard error and
// the file still counts as saved.
Result<void> record_saved_file(SavedDownloads& state, const std::filesystem::path& file,
                               const std::optional<std::string>& download_id,
                               const std::filesystem::path& temporary,
                               const std::filesystem::path& final_path);

}  // namespace corvane::delivery::saved_downloads
