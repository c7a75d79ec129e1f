/*
 * Finds an input device by its exact name, trying the event nodes in ascending number, so the
 * lowest numbered match wins.
 */
#include "padbridge/find_input.hpp"

#include <cstdio>
#include <cstring>

namespace padbridge {

bool has_abs(InputSystem& system, int fd, int code) {
  std::uint64_t bits = 0;
  if (system.abs_bits(fd, bits) < 0) return false;
  // The mask has 64 bits, so code must lie in 0..63. ABS_RZ, code 5, is tested by shifting right
  // five places.
  return (bits >> code) & 1u;
}

// On success the descriptor stays open and belongs to the caller, and path names its node. Nodes
// that don't match are closed again, and path is left alone when none does.
int find_named_input(InputSystem& system, const char* wanted, char* path, std::size_t path_len,
                     bool require_axes) {
  for (int number = 0; number < kNodeCount; ++number) {
    char candidate[kPathSize];
    std::snprintf(candidate, sizeof candidate, "/dev/input/event%d", number);
    int fd = system.open_node(candidate);
    if (fd < 0) continue;
    // One byte short of the buffer, so a name that fills it stays terminated.
    char name[256] = {};
    bool matches = system.device_name(fd, name, sizeof name - 1) >= 0 &&
                   std::strcmp(name, wanted) == 0 &&
                   (!require_axes || (has_abs(system, fd, ABS_X) && has_abs(system, fd, ABS_Y)));
    if (!matches) {
      system.close_node(fd);
      continue;
    }
    std::snprintf(path, path_len, "%s", candidate);
    return fd;
  }
  return -1;
}

int find_pad(InputSystem& system, char* path, std::size_t path_len) {
  return find_named_input(system, kPadName, path, path_len, true);
}

}  // namespace padbridge
