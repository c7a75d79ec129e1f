#include "gaitd_params/params_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "gaitd_params/params_write.hpp"

namespace gaitd_params::edit {

ParamsLock::ParamsLock(ParamsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ParamsLock& ParamsLock::operator=(ParamsLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ParamsLock::~ParamsLock() {
  if (fd_ >= 0) ::close(fd_);
}

zorl::Result<ParamsLock> lock_params(const std::filesystem::path& path) {
  const std::filesystem::path lock_path = sibling_path(path, "lock");
  // Opened for writing, though flock needs no more than reading: it is the
  // first file a writer opens, so it tells a writer without permission early.
  // A link planted at the lock's name must not lend its target to a writer.
  const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ELOOP)
    return zorl::fail("cannot write " + lock_path.string() +
                      ": it is a symbolic link, and the lock file must be a regular file");
  if (fd < 0) return zorl::fail(write_error(lock_path, {errno, std::system_category()}));
  ParamsLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    return zorl::fail("cannot lock " + lock_path.string() + ": " +
                      std::system_category().message(code));
  }
  return lock;
}

}  // namespace gaitd_params::edit
