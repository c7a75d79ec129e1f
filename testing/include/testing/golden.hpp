#pragma once
// Golden files: a text compared with a file kept beside the tests. Run the
// tests with ZORL_UPDATE_GOLDEN=1 to write the files from what the code
// produces now, then read the difference in review.
#include <filesystem>
#include <string_view>

namespace testing {

// Fails the current test, naming the file, when `actual` differs from it.
void expect_golden(const std::filesystem::path& file, std::string_view actual);

}  // namespace testing
