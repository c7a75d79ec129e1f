#pragma once
// The one way the parameter file changes: a complete copy is written beside
// it and flushed, loaded as the daemon would load it, the current contents
// are backed up, and the copy is renamed over the file. A reader sees the old
// file or the new one; a copy the daemon would refuse never replaces it.
//
// The files beside `path` take its name with the extension replaced:
// gaitd.toml gives gaitd.lock, gaitd.toml.new (the copy), gaitd.previous.toml
// (the backup) and gaitd.previous.toml.new (the backup's copy).
//
// Any thread may call these; they share nothing but the files, and block on
// file input, output and storage flushes. Writers serialise with
// `lock_params` (params_lock.hpp); `write_validated` does not lock.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "zorl/error.hpp"

namespace gaitd_params::edit {

// `path` with the extension of its file name (what follows its last dot, none
// when there is no dot or the only dot comes first) replaced by `extension`.
std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view extension);

// "cannot write {path}: {error}"; permission denied gets the advice that the
// file is root-owned.
std::string write_error(const std::filesystem::path& path, std::error_code error);

// Replaces the file at `path` with `bytes`, when they load as the daemon's
// parameters; bytes equal to the file change nothing. The file keeps its
// permission bits whatever the process's umask; a new file gets 0666 reduced
// by the umask. The copies are created anew without following links (see
// zorl/safe_write.hpp), so the file and its backup are always regular files.
//
// Fails with "refusing to write a config gaitd would reject: {load error}"
// (the copy is deleted), "cannot read {path}: {error}" when the current file
// exists but cannot be read for the backup (the copy is deleted), or a
// `write_error` text. A failed backup or rename leaves the file and the copy
// as they were, for the next write to replace.
zorl::Result<void> write_validated(const std::filesystem::path& path, std::string_view bytes);

}  // namespace gaitd_params::edit
