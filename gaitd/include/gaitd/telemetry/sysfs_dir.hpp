#pragma once
// A sysfs directory walked and its small files read without touching the
// heap: the control thread probes the processor once a second and a tick
// allocates nothing. Entries are listed with getdents64 into a buffer on the
// stack and every file is opened relative to its directory, so no path is
// ever built.
//
// A directory or file that cannot be opened or read is nothing, never an
// error. One object per walk, owned by the thread that opened it.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace gaitd::telemetry_system {

// Enough for any attribute that holds a number or a short name.
inline constexpr std::size_t SYSFS_ATTRIBUTE_LIMIT = 128;

class SysfsDir {
 public:
  // `path` is absolute or relative to the working directory.
  static std::optional<SysfsDir> open(const char* path);
  // `relative` below this directory ("sys/class/thermal", "thermal_zone0").
  std::optional<SysfsDir> open_below(const char* relative) const;

  SysfsDir(SysfsDir&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SysfsDir& operator=(SysfsDir&&) = delete;
  SysfsDir(const SysfsDir&) = delete;
  ~SysfsDir();

  // Calls `visit(name)` for each entry whose name starts with `prefix` and is
  // at least `at_least` bytes long, in listing order; `name` is
  // NUL-terminated and lives until `visit` returns.
  template <class Visit>
  void each_entry(std::string_view prefix, std::size_t at_least, Visit&& visit) const {
    for_each_name([&](const char* name, std::size_t length) {
      const std::string_view view(name, length);
      if (length >= at_least && view.starts_with(prefix)) visit(name);
    });
  }

  // The file `name` of this directory as text, if it is valid UTF-8 and
  // fits in `buffer`.
  std::optional<std::string_view> read(const char* name, std::span<char> buffer) const;

 private:
  explicit SysfsDir(int fd) : fd_(fd) {}

  template <class Each>
  void for_each_name(Each&& each) const {
    for_each_name_with(&each, [](void* context, const char* name, std::size_t length) {
      (*static_cast<Each*>(context))(name, length);
    });
  }
  void for_each_name_with(void* context, void (*each)(void*, const char*, std::size_t)) const;

  int fd_;
};

}  // namespace gaitd::telemetry_system
