// Whole-file reads, unbounded and within a size limit.
#include "gaitd_params/file_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_folder.hpp"

namespace gaitd_params {
namespace {

// The limit is inclusive: 4096 bytes under a limit of 4096 are read, 4097 are refused. An empty
// file passes even a limit of 0, and UNBOUNDED lets through the 100000 bytes that 65536 refuses.
TEST(FileText, ALimitReadsUpToItAndRefusesOneByteMore) {
  ::testing::TempFolder folder("file-text");
  const struct {
    std::size_t size;
    std::size_t limit;
    bool read;
  } cases[] = {
      {4096, 4096, true},     {4097, 4096, false},       {0, 0, true},         {1, 0, false},
      {100000, 65536, false}, {100000, UNBOUNDED, true}, {20000, 20000, true},
  };
  for (const auto& c : cases) {
    const auto path = folder.write("f", std::string(c.size, 'a'));
    const auto text = read_utf8_file(path, c.limit);
    ASSERT_EQ(text.has_value(), c.read) << c.size << " of " << c.limit;
    if (c.read) {
      EXPECT_EQ(text->size(), c.size);
    } else {
      EXPECT_EQ(text.error().text, "source exceeds size limit");
      // A refusal by size carries EFBIG, so callers can tell it from other failures by number as
      // well as by text.
      EXPECT_EQ(text.error().os_error, EFBIG);
    }
  }
}

TEST(FileText, SystemTextsAndUtf8) {
  ::testing::TempFolder folder("file-text");
  const auto missing = read_file_bytes(folder / "absent", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(missing.error().text, "No such file or directory");
  const auto bad = read_utf8_file(folder.write("bad", "\xff"), 10);
  ASSERT_FALSE(bad.has_value());
  // Bad UTF-8 is no failure of a system call, so os_error stays 0. The byte read of the same
  // content on the next line succeeds, because only read_utf8_file checks the encoding.
  EXPECT_EQ(bad.error().os_error, 0);
  EXPECT_EQ(read_file_bytes(folder.write("bad2", "\xff"), 10).value(), "\xff");
}

}  // namespace
}  // namespace gaitd_params
