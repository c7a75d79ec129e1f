#pragma once
// Reading a whole file, as bytes or as UTF-8 text, with the operating
// system's error texts.
#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>

namespace gaitd_params {

struct FileTextError {
  int os_error;  // 0 when the bytes are not UTF-8
  std::string text;

  bool not_found() const { return os_error == ENOENT; }
};

// The bytes as they are; `os_error` is never 0.
std::expected<std::string, FileTextError> read_file_bytes(const std::filesystem::path& path);

std::expected<std::string, FileTextError> read_utf8_file(const std::filesystem::path& path);

}  // namespace gaitd_params
