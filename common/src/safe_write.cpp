#include "zorl/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace zorl {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

Error failure(const std::filesystem::path& target, int err) {
  return Error("writing " + target.string() + ": " + errno_text(err));
}

// A name no other writer in this or another process picks at the same time.
std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::string name = "." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                     std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(errno_text(err));
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options) {
  return write_file_atomically(target, bytes, options, {});
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options, const SafeWriteHook& after_step) {
  auto step = [&](SafeWriteStep s) {
    if (after_step) after_step(s);
  };
  const auto temp = temp_sibling(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
  if (fd < 0) return fail(failure(target, errno));

  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(failure(target, err));
  };
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(Error("writing " + target.string() + ": " + written.error().text));
  }
  // The mode given to open() is masked by the umask; state files get the mode asked for.
  if (::fchmod(fd, options.mode) != 0) return abandon(errno);
  step(SafeWriteStep::temp_written);
  if (::fsync(fd) != 0) return abandon(errno);
  step(SafeWriteStep::temp_synced);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(failure(target, err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(failure(target, err));
  }
  step(SafeWriteStep::renamed);
  if (auto synced = sync_directory(target.parent_path()); !synced) {
    return fail(Error("syncing the directory of " + target.string() + ": " + synced.error().text));
  }
  step(SafeWriteStep::dir_synced);
  return {};
}

}  // namespace zorl
