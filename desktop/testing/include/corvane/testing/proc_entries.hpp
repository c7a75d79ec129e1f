#pragma once
// What this process holds as the kernel lists it: its threads
// (/proc/self/task) or its descriptors (/proc/self/fd).

#include <dirent.h>

#include <cstddef>

namespace corvane::testing {

inline std::size_t entries_of(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

inline std::size_t thread_count() {
  return entries_of("/proc/self/task");
}

}  // namespace corvane::testing
