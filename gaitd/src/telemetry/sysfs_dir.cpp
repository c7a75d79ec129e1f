/*
 * Lists directories and reads small files through an open directory descriptor, so names are
 * looked up relative to it and no paths have to be joined. open() starts from a path, open_below()
 * steps down from there, and each object closes its own descriptor. Opens and reads that a signal
 * interrupts are tried again.
 */
#include "gaitd/telemetry/sysfs_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "zorl/utf8.hpp"

namespace gaitd::telemetry_system {
namespace {

int open_directory(int at, const char* path) {
  int fd;
  do {
    // O_DIRECTORY makes a plain file fail here. Links to directories, as in /sys/class, are
    // followed.
    fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<SysfsDir> SysfsDir::open(const char* path) {
  const int fd = open_directory(AT_FDCWD, path);
  if (fd < 0) return std::nullopt;
  return SysfsDir(fd);
}

std::optional<SysfsDir> SysfsDir::open_below(const char* relative) const {
  const int fd = open_directory(fd_, relative);
  if (fd < 0) return std::nullopt;
  return SysfsDir(fd);
}

SysfsDir::~SysfsDir() {
  if (fd_ >= 0) ::close(fd_);
}

void SysfsDir::for_each_name_with(void* context,
                                  void (*each)(void*, const char*, std::size_t)) const {
  alignas(struct dirent64) char entries[4096];
  // The read position belongs to the descriptor, so each listing has to rewind. For the same
  // reason the callback must not start another listing on this object.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return;
  for (;;) {
    const ssize_t got = ::getdents64(fd_, entries, sizeof entries);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      // Records differ in length, so d_reclen leads to the next one.
      at += entry->d_reclen;
      const std::size_t length = std::strlen(entry->d_name);
      if (std::string_view(entry->d_name, length) == "." ||
          std::string_view(entry->d_name, length) == "..") {
        continue;
      }
      each(context, entry->d_name, length);
    }
  }
}

// The result is a view into buffer and lasts no longer than it. A file not read to its end gives
// nullopt, not a cut-off text.
std::optional<std::string_view> SysfsDir::read(const char* name, std::span<char> buffer) const {
  int fd;
  do {
    fd = ::openat(fd_, name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::size_t filled = 0;
  bool whole = false;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (got == 0) {
      whole = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  // A file that fills the buffer may go on: read one byte more to know.
  if (!whole && filled == buffer.size()) {
    // With an 8-byte buffer, a file of 8 bytes reads 0 here and is accepted; one of 9 reads 1 and
    // is refused.
    char more;
    ssize_t got;
    do {
      got = ::read(fd, &more, 1);
    } while (got < 0 && errno == EINTR);
    whole = got == 0;
  }
  ::close(fd);
  if (!whole) return std::nullopt;
  const std::string_view text(buffer.data(), filled);
  if (!zorl::is_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace gaitd::telemetry_system
