#pragma once
// The temporary file a transfer (or a text export) writes beside its final
// place: for a transfer named ".corvane-" + 16 random lower-case hex digits +
// ".part", created only when no file of that name exists, and deleted
// (closed first) when the object goes unless the file was moved away. One
// owner thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "corvane/descriptor.hpp"
#include "corvane/error.hpp"

namespace corvane::delivery::download {

// A fresh random 64-bit number as exactly 16 lower-case hex digits; fails
// when the system's generator does.
Result<std::string> random_hex16();

// The part file's path for `final_path`: same folder, fresh random name.
Result<std::filesystem::path> part_file_path(const std::filesystem::path& final_path);

class PartFile {
 public:
  // Fails with the system's description.
  static Result<PartFile> create(std::filesystem::path path);
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  const std::filesystem::path& path() const { return path_; }
  // The whole piece, or the system's description.
  Result<void> write(std::span<const char> piece);
  // Flushes to disk and closes.
  Result<void> finish();
  // The file now lives elsewhere (moved into place): nothing to delete.
  void moved_away() { owned_ = false; }

 private:
  PartFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  Descriptor fd_;
  bool owned_ = true;
};

}  // namespace corvane::delivery::download
