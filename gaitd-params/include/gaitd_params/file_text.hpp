#pragma once
// Reading a whole file, as bytes or as UTF-8 text, with the operating
// system's error texts.
#include <cerrno>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

namespace gaitd_params {

struct FileTextError {
  int os_error;  // 0 when the bytes are not UTF-8
  std::string text;

  bool not_found() const { return os_error == ENOENT; }
};

inline constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

// The bytes as they are; `os_error` is never 0. A file longer than `limit`
// fails with "source exceeds size limit" (EFBIG) after reading at most
// `limit` + 1 bytes, so that files of other services cannot make us read
// without end.
std::expected<std::string, FileTextError> read_file_bytes(const std::filesystem::path& path,
                                                          std::size_t limit = UNBOUNDED);

std::expected<std::string, FileTextError> read_utf8_file(const std::filesystem::path& path,
                                                         std::size_t limit = UNBOUNDED);

}  // namespace gaitd_params
