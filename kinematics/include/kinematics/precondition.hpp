#pragma once
// Checks of programming errors that cannot be compiled out: a broken
// precondition prints its message and the offending values to standard error
// and aborts the process. Failures of outside input are values, never these.
#include <cstddef>
#include <string_view>

namespace kinematics {

[[noreturn]] void stop(std::string_view message);

inline void require(bool holds, std::string_view message) {
  if (!holds) stop(message);
}

// Stops with the message and both sides ("left", "right") when they differ.
void require_equal(std::size_t left, std::size_t right, std::string_view message);

}  // namespace kinematics
