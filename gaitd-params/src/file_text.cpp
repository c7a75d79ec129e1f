/*
 * Reads a whole file into memory under a size limit and, for text, also insists on strict UTF-8.
 * The text reader goes through the byte reader, so limits and system errors behave alike in both.
 * Failures come back as values: the errno of a failed open or read, EFBIG past the limit, 0 for
 * bytes that are not UTF-8.
 */
#include "gaitd_params/file_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace gaitd_params {
namespace {

FileTextError os_error(int code) {
  return FileTextError{code, std::system_category().message(code)};
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const std::string& bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t lowest = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, lowest = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, lowest = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, lowest = 0x10000, cp = b & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must be present: with 2 bytes left and extra = 2 the sequence is cut
    // short, and going on would read past the end.
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<std::uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // `lowest` catches overlong forms: C0 AF decodes to 0x2F, below 0x80, and is refused.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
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
    // With limit 10 and 10 bytes held, room is 0 and want is 1: a read of 0 ends the loop
    // normally, one more byte trips the size check.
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
  if (bytes && !is_utf8(*bytes))
    return std::unexpected(FileTextError{0, "the file is not valid UTF-8 text"});
  return bytes;
}

}  // namespace gaitd_params
