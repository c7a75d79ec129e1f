// The main of every test program. CTest runs the cases of one suite in one
// process; a run whose every case skipped itself exits with kAllSkipped, so
// that CTest reports the entry as skipped, while a skip beside a failure or
// a pass does not hide either.
#include <gtest/gtest.h>

namespace {

constexpr int kAllSkipped = 77;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const auto& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
    return kAllSkipped;
  }
  return result;
}
