#pragma once
// A deadline long enough that a call which waited for it would hang the test
// instead of passing.
#include <chrono>

namespace gaitd_test {

inline constexpr std::chrono::milliseconds kNeverReached = std::chrono::hours(1);

}  // namespace gaitd_test
