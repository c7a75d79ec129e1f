#pragma once
// The signals that end a full-screen program from outside, each with the
// line the tests' pane script prints once sh has seen the program end by it.
// Constants only.
#include <csignal>
#include <string_view>

namespace testing {

struct EndingSignal {
  int number;
  std::string_view exit;  // "exit=" and 128 plus the signal's number
};

inline constexpr EndingSignal ending_signals[] = {
    {SIGTERM, "exit=143"}, {SIGHUP, "exit=129"}, {SIGQUIT, "exit=131"}};

}  // namespace testing
