/*
 * Reports a broken precondition on stderr and aborts, so callers may rely on the checked condition
 * afterwards.
 */
#include "kinematics/precondition.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

namespace kinematics {

void stop(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  // Flushed by hand because abort() need not flush streams.
  std::fflush(stderr);
  std::abort();
}

void require_equal(std::size_t left, std::size_t right, std::string_view message) {
  if (left != right) stop(fmt::format("{}\n  left: {}\n right: {}", message, left, right));
}

}  // namespace kinematics
