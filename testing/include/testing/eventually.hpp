#pragma once
// Waits for something another thread or process brings about: polls
// `done` until it holds or `limit` passes. The limit is generous because a
// loaded CI machine is slow; a passing test returns as soon as it holds.
#include <chrono>
#include <functional>
#include <thread>

namespace testing {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testing
