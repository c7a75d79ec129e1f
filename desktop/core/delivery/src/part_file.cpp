/*
 * Collects data in a temporary file that its destructor deletes while it is still owned. The order
 * is create, write for each piece, then finish; only after that should the file be moved to its
 * final name and ownership given up.
 */
#include "corvane/delivery/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "corvane/random.hpp"
#include "corvane/system_text.hpp"

namespace corvane::delivery::download {

Result<std::string> random_hex16() {
  std::array<std::uint8_t, 8> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  std::uint64_t number = 0;
  for (const auto byte : bytes) number = number << 8 | byte;
  // Sixteen digits, zeros in front included, and the terminator.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
  return std::string(digits);
}

Result<std::filesystem::path> part_file_path(const std::filesystem::path& final_path) {
  auto name = random_hex16();
  if (!name) return std::unexpected(name.error());
  // Staying in the target's folder lets a rename do the move without copying.
  return final_path.parent_path() / (".corvane-" + *name + ".part");
}

Result<PartFile> PartFile::create(std::filesystem::path path) {
  // O_EXCL fails on a name that exists, so no other file is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return corvane::fail(system_text(errno));
  return PartFile(std::move(path), fd);
}

// Ownership leaves the old object, whose destructor would otherwise delete the file still in use.
PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      owned_(std::exchange(other.owned_, false)) {}

PartFile::~PartFile() {
  fd_.reset();
  if (owned_) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

Result<void> PartFile::write(std::span<const char> piece) {
  // A write may take just part of the piece; the rest goes round again.
  while (!piece.empty()) {
    const ssize_t written = ::write(fd_.get(), piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return corvane::fail(system_text(errno));
    }
    piece = piece.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> PartFile::finish() {
  // The data is forced to disk before the caller renames the file.
  if (::fsync(fd_.get()) != 0) return corvane::fail(system_text(errno));
  if (!fd_.close()) return corvane::fail(system_text(errno));
  return {};
}

}  // namespace corvane::delivery::download
