/*
 * Compares text with a stored golden file, or rewrites that file when ZORL_UPDATE_GOLDEN is
 * exactly "1".
 */
#include "testing/golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testing/temp_folder.hpp"

namespace testing {

void expect_golden(const std::filesystem::path& file, std::string_view actual) {
  if (const char* update = std::getenv("ZORL_UPDATE_GOLDEN");
      update && std::string_view(update) == "1") {
    // An updating run returns before the comparison, so it reports no mismatch.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  // A fatal failure leaves only this function; the caller carries on.
  ASSERT_TRUE(std::filesystem::exists(file))
      << file << " is missing; run with ZORL_UPDATE_GOLDEN=1 to write it";
  EXPECT_EQ(file_text(file), actual) << "differs from " << file;
}

}  // namespace testing
