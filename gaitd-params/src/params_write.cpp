#include "gaitd_params/params_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>

#include "gaitd_params/file_text.hpp"
#include "gaitd_params/params.hpp"

namespace gaitd_params::edit {
namespace {

using OsResult = std::expected<void, std::error_code>;

std::unexpected<std::error_code> os_failure(int code) {
  return std::unexpected(std::error_code(code, std::system_category()));
}

// A rename keeps the copy's mode, and a copy made under umask 0 would leave
// the safety settings world-writable: every copy gets the file's own mode.
mode_t kept_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  return 0644;
}

// Creates or truncates `path`, writes `bytes` and flushes them to storage.
OsResult write_synced(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return os_failure(errno);
  auto abandon = [fd](int code) {
    ::close(fd);
    return os_failure(code);
  };
  // Left over from an earlier write, the copy may carry another mode.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return abandon(errno);
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return abandon(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) return os_failure(errno);
  return {};
}

OsResult rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure(errno);
  return {};
}

// Puts the renames on storage; a failure here loses nothing a reader sees.
void sync_directory_of(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.parent_path();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path sibling = path;
  sibling.replace_extension(extension);
  return sibling;
}

std::string write_error(const std::filesystem::path& path, std::error_code error) {
  if (error == std::errc::permission_denied)
    return "cannot write " + path.string() +
           ": permission denied — it is root-owned, so this needs sudo";
  return "cannot write " + path.string() + ": " + error.message();
}

zorl::Result<void> write_validated(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path copy = sibling_path(path, "toml.new");
  const mode_t mode = kept_mode(path);
  if (auto written = write_synced(copy, bytes, mode); !written)
    return zorl::fail(write_error(copy, written.error()));

  if (auto loaded = load(copy, true); !loaded) {
    ::unlink(copy.c_str());
    return zorl::fail("refusing to write a config gaitd would reject: " + loaded.error().text());
  }

  // Only a file that is not there goes without a backup: one that cannot be
  // read must not be replaced with its contents lost.
  auto current = read_file_bytes(path);
  if (!current && !current.error().not_found()) {
    ::unlink(copy.c_str());
    return zorl::fail("cannot read " + path.string() + ": " + current.error().text);
  }
  if (current) {
    if (*current == bytes) {
      ::unlink(copy.c_str());
      return {};
    }
    const std::filesystem::path backup = sibling_path(path, "previous.toml");
    const std::filesystem::path backup_copy = sibling_path(path, "previous.toml.new");
    if (auto written = write_synced(backup_copy, *current, mode); !written)
      return zorl::fail(write_error(backup_copy, written.error()));
    if (auto renamed = rename_over(backup_copy, backup); !renamed)
      return zorl::fail(write_error(backup, renamed.error()));
  }

  if (auto renamed = rename_over(copy, path); !renamed)
    return zorl::fail(write_error(path, renamed.error()));
  sync_directory_of(path);
  return {};
}

}  // namespace gaitd_params::edit
