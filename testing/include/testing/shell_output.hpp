#pragma once
// What a command run by sh writes on standard output (add "2>&1" for both
// streams). Failing to start sh fails the current test.
#include <string>

namespace testing {

std::string shell_output(const std::string& command);

}  // namespace testing
