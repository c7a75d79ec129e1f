/*
 * Provides the file basics the updater shares: the folder for installers, the name a supplied
 * string may take in it, and reading a file whole.
 */
#include "corvane/update/installer_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "corvane/system_text.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {

Result<std::filesystem::path> updates_dir(const platform::KnownFolders& folders) {
  const auto data = folders.data_dir();
  if (!data) return corvane::fail(updates_storage_unavailable);
  auto dir = *data / "updates";
  std::error_code error;
  // A folder that already exists is no error, so this can run on each call.
  std::filesystem::create_directories(dir, error);
  if (error) return corvane::fail(updates_dir_not_created);
  return dir;
}

// Separators go first, then outer white space, then outer dots. "../../setup.exe" becomes
// "....setup.exe" and then "setup.exe", so the result joined to a folder stays directly in it. A
// name of dots alone ends up empty and takes the default.
std::string installer_file_name(std::string_view supplied) {
  std::string kept;
  for (const char c : supplied)
    if (std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos) kept.push_back(c);
  // Removing ASCII bytes keeps the page's UTF-8 well-formed.
  std::string_view name = utf8::trim_space(kept);
  while (name.starts_with('.')) name.remove_prefix(1);
  while (name.ends_with('.')) name.remove_suffix(1);
  return name.empty() ? std::string(default_installer_name) : std::string(name);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const auto system_error = [] { return corvane::fail(system_text(errno)); };
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_error();
  std::string bytes;
  char piece[64 * 1024];
  while (true) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The error text is taken before close, which may change errno.
      auto failed = system_error();
      close(fd);
      return failed;
    }
    if (got == 0) break;
    bytes.append(piece, std::size_t(got));
  }
  close(fd);
  return bytes;
}

}  // namespace corvane::update
