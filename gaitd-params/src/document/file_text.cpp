/*
 * Reads a whole file into memory under a byte limit and, on request, insists that the bytes are
 * UTF-8. The text reader runs the byte reader first and passes its errors on unchanged. An error
 * pairs an errno code with a display text; code 0 marks bytes that were read but are not UTF-8.
 */
#include "gaitd_params/file_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "zorl/utf8.hpp"

namespace gaitd_params {
namespace {

FileTextError os_error(int code) {
  return FileTextError{code, std::system_category().message(code)};
}

}  // namespace

std::expected<std::string, FileTextError> read_file_bytes(const std::filesystem::path& path,
                                                          std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    // One byte past the limit tells a file at the limit from a longer one.
    const std::size_t room = limit - std::min(limit, bytes.size());
    // With a limit of 10 and 10 bytes held, room is 0 and one byte is still asked for: end of file
    // there means it fits.
    const std::size_t want = room >= sizeof buffer ? sizeof buffer : room + 1;
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return std::unexpected(os_error(code));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) {
      ::close(fd);
      return std::unexpected(FileTextError{EFBIG, "source exceeds size limit"});
    }
  }
  ::close(fd);
  return bytes;
}

std::expected<std::string, FileTextError> read_utf8_file(const std::filesystem::path& path,
                                                         std::size_t limit) {
  auto bytes = read_file_bytes(path, limit);
  if (bytes && !zorl::is_utf8(*bytes))
    return std::unexpected(FileTextError{0, "the file is not valid UTF-8 text"});
  return bytes;
}

}  // namespace gaitd_params
