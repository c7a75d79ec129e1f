#pragma once
// The bytes that turn a terminal showing `previous` into one showing `next`:
// only changed cells are sent, each run of them after one cursor move, the
// pen (colours and attributes) changed only where it differs, and the pen
// reset at the end. Both buffers cover the same area.
//
// Pure function; any thread.
#include <string>

#include "terminal/buffer.hpp"

namespace terminal {

std::string diff(const Buffer& previous, const Buffer& next);

}  // namespace terminal
