#pragma once
// The exclusive advisory lock that serialises writers of the parameter file,
// in the daemon and in the terminal tool alike: flock on the lock file beside
// it (gaitd.lock for gaitd.toml), which is created when absent, stays empty
// and is never removed.
//
// Each call opens the lock file afresh, so two holders in one process exclude
// each other as two processes do. The wait has no time limit: call it where
// blocking is allowed (a worker thread, never the control thread).
#include <filesystem>

#include "zorl/error.hpp"

namespace gaitd_params::edit {

// A held lock; destroying it (or moving a lock into it) releases it. The
// owner may hand it to another thread.
class ParamsLock {
 public:
  ParamsLock(ParamsLock&& other) noexcept;
  ParamsLock& operator=(ParamsLock&& other) noexcept;
  ParamsLock(const ParamsLock&) = delete;
  ParamsLock& operator=(const ParamsLock&) = delete;
  ~ParamsLock();

 private:
  friend zorl::Result<ParamsLock> lock_params(const std::filesystem::path& path);
  explicit ParamsLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// Waits for the lock of the parameter file at `path`. Fails with the
// `write_error` text of the lock file when it cannot be opened for writing,
// "cannot write {lock path}: it is a symbolic link, and the lock file must be
// a regular file" (a link is never followed), or "cannot lock {lock path}:
// {error}".
zorl::Result<ParamsLock> lock_params(const std::filesystem::path& path);

}  // namespace gaitd_params::edit
