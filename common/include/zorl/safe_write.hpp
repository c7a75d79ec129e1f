#pragma once
// The one way state files are written: a sibling is written and fsynced,
// renamed over the target, then the directory is fsynced. A reader sees the
// old file or the new one, never a torn one.
//
// `write_file_atomically` does all of it with a temporary sibling of its own
// naming; a failure leaves the old file as it was and no temporary behind.
// Writers with fixed sibling names and checks between the steps (the
// parameter file's copy is loaded before it replaces the file) use the steps
// themselves, which report the system's error for the caller to word.
//
// Every file is created anew: whatever is at the sibling's name (a stale
// copy, a planted symbolic link) is removed first, and the file is opened with
// O_CREAT | O_EXCL | O_NOFOLLOW, so a link cannot redirect the write.
//
// Any thread; blocking on file output and storage flushes.
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/types.h>
#include <system_error>

#include "zorl/error.hpp"

namespace zorl {

struct SafeWriteOptions {
  mode_t mode = 0644;
};

// Error texts name the path and the step that failed, e.g.
// "writing /x/state.json: No space left on device". The file gets
// `options.mode` whatever the process's umask.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options = {});

// Test seam: the steps of a write, in order. The hook runs after each step;
// tests kill the writer there to prove that no step leaves a torn file.
enum class SafeWriteStep { temp_written, temp_synced, renamed, dir_synced };
using SafeWriteHook = std::function<void(SafeWriteStep)>;
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options, const SafeWriteHook& after_step);

// --- the steps ---------------------------------------------------------------

using SystemResult = std::expected<void, std::error_code>;

// How a new file's permission bits are set: exactly `mode`, or `mode`
// reduced by the process's umask, as open() gives them.
struct FileMode {
  mode_t mode = 0666;
  bool reduced_by_umask = true;
};

// Creates `path` anew (see above) holding `bytes`, flushed to storage and
// closed. The hook sees temp_written and temp_synced. On failure the file may
// stay behind with part of the bytes.
SystemResult write_synced_file(const std::filesystem::path& path, std::string_view bytes,
                               FileMode mode, const SafeWriteHook& after_step = {});
// rename(2): `to` is replaced whole, a link at `to` included, never followed.
SystemResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes the directory holding `path`, so that renames in it are on storage.
SystemResult sync_directory_of(const std::filesystem::path& path);

}  // namespace zorl
