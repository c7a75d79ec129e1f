/*
 * Replaces a file so that readers see either the old content or the new, never a mixture. The
 * bytes go to a temporary sibling, which is synced and then renamed over the target; syncing the
 * directory last makes the rename itself durable. The order matters: renaming before the sync
 * could leave an incomplete file under the target's name after a crash. An optional hook is called
 * after each completed step.
 */
#include "zorl/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace zorl {
namespace {

std::unexpected<std::error_code> system_failure(int code) {
  return std::unexpected(std::error_code(code, std::system_category()));
}

Error failure(const std::string& doing, const std::filesystem::path& target,
              const std::error_code& error) {
  return Error(doing + target.string() + ": " + error.message());
}

// A name no other writer in this or another process picks at the same time.
std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  // For a target /data/a.conf, process 42 and counter 0 this gives /data/.a.conf.tmp.42.0. Staying
  // in the target's directory keeps both on one file system, which rename needs.
  static std::atomic<unsigned> counter{0};
  std::string name = "." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                     std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

SystemResult write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

// On failure the file may remain, partly written; removing it is left to the caller.
SystemResult write_synced_file(const std::filesystem::path& path, std::string_view bytes,
                               FileMode mode, const SafeWriteHook& after_step) {
  auto step = [&](SafeWriteStep s) {
    if (after_step) after_step(s);
  };
  // A leftover of the same name would make the exclusive open below fail.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_failure(errno);
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode.mode);
  if (fd < 0) return system_failure(errno);
  // The code arrives by value, so the close cannot overwrite the errno being reported.
  auto abandon = [fd](int code) {
    ::close(fd);
    return system_failure(code);
  };
  if (auto written = write_all(fd, bytes); !written) return abandon(written.error().value());
  // The umask may have cleared bits at the open: 0666 under umask 022 gives 0644, and this
  // restores 0666. It comes before the fsync, so the mode is synced too.
  if (!mode.reduced_by_umask && ::fchmod(fd, mode.mode) != 0) return abandon(errno);
  step(SafeWriteStep::temp_written);
  if (::fsync(fd) != 0) return abandon(errno);
  step(SafeWriteStep::temp_synced);
  if (::close(fd) != 0) return system_failure(errno);
  return {};
}

SystemResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return system_failure(errno);
  return {};
}

SystemResult sync_directory_of(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.parent_path();
  // A bare file name has an empty parent path, meaning the current directory.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  const int rc = ::fsync(fd);
  // Saved before the close, which may change errno.
  const int code = errno;
  ::close(fd);
  if (rc != 0) return system_failure(code);
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options) {
  return write_file_atomically(target, bytes, options, {});
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   SafeWriteOptions options, const SafeWriteHook& after_step) {
  const auto temp = temp_sibling(target);
  auto written = write_synced_file(temp, bytes, {options.mode, false}, after_step);
  if (written) written = rename_file(temp, target);
  if (!written) {
    ::unlink(temp.c_str());
    return fail(failure("writing ", target, written.error()));
  }
  if (after_step) after_step(SafeWriteStep::renamed);
  // The rename has already happened, so an error from here on means the new content is in place
  // but may not survive a crash.
  if (auto synced = sync_directory_of(target); !synced) {
    return fail(failure("syncing the directory of ", target, synced.error()));
  }
  if (after_step) after_step(SafeWriteStep::dir_synced);
  return {};
}

}  // namespace zorl
