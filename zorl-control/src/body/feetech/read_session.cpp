/*
 * Builds a session name from the process ID and the wall clock in nanoseconds, with negative
 * counts raised to 0: process 4321 at 5 ns gives "4321-5".
 */
#include "zorl_control/body/feetech/read_session.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zorl_control::feetech {

std::string new_read_session() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("{}-{}", ::getpid(), std::max<decltype(ns)>(ns, 0));
}

}  // namespace zorl_control::feetech
