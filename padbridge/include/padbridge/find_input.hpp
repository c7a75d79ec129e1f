#pragma once
// The search of the event nodes by device name: "/dev/input/event0" to
// "/dev/input/event95", lowest number first. Nodes that cannot be opened or
// named are passed over without a word.
#include <cstddef>
#include <cstdint>

#include "padbridge/input_system.hpp"

namespace padbridge {

inline constexpr char kPadName[] = "GameSir-Nova 2 Lite";
inline constexpr char kConsumerName[] = "GameSir-Nova 2 Lite Consumer Control";
inline constexpr int kNodeCount = 96;
inline constexpr std::size_t kPathSize = 64;

// The first node named exactly `wanted` (and, with `require_axes`, reporting
// ABS_X and ABS_Y): its open descriptor, which the caller owns, with its path
// in `path` (`path_len` bytes). -1 when none matches.
int find_named_input(InputSystem& system, const char* wanted, char* path, std::size_t path_len,
                     bool require_axes);

// The gamepad itself: its name, with both stick axes.
int find_pad(InputSystem& system, char* path, std::size_t path_len);

// Whether the node reports absolute axis `code` (below 64); a failed query
// counts as not reported.
bool has_abs(InputSystem& system, int fd, int code);

}  // namespace padbridge
