/*
 * Checks how a Range header value and a file size become a full answer, one byte range or a
 * refusal, without a server or a file.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "corvane/printer_lan/pull_server.hpp"

namespace corvane::printer_lan {
namespace {

using Kind = RangeRequest::Kind;

struct RangeCase {
  std::optional<std::string> value;
  RangeRequest expected;
};

TEST(ParseRange, SingleByteRangesOfAThousandByteFile) {
  const RangeRequest refused{Kind::unsatisfiable};
  // `end` is one past the last byte, while the header names the last byte itself: "bytes=0-0" is
  // range(0, 1).
  const auto range = [](std::uint64_t start, std::uint64_t end) {
    return RangeRequest{Kind::range, start, end};
  };
  // Ends and suffixes beyond the file are cut to it. 18446744073709551615 is the largest 64-bit
  // value, so adding one to it for the exclusive end would wrap to 0; one more no longer fits and
  // is refused.
  const RangeCase cases[] = {
      {std::nullopt, {Kind::full}},
      {"bytes=0-", range(0, 1000)},
      {"bytes=0-0", range(0, 1)},
      {"bytes=-200", range(800, 1000)},
      {"bytes=-1000", range(0, 1000)},
      {"bytes=-5000", range(0, 1000)},
      {"bytes=990-5000", range(990, 1000)},
      {"bytes=999-", range(999, 1000)},
      {"bytes=+5-9", range(5, 10)},
      {"bytes=5-+9", range(5, 10)},
      {"bytes=-+3", range(997, 1000)},
      {"bytes=007-008", range(7, 9)},
      {"bytes=0-18446744073709551615", range(0, 1000)},
      {"bytes=1000-", refused},
      {"bytes=5-2", refused},
      {"bytes=0-1,5-6", refused},
      {"bytes=0-1,", refused},
      {"bytes=-0", refused},
      {"bytes=-", refused},
      {"bytes=", refused},
      {"bytes=5", refused},
      {"Bytes=0-", refused},
      {"items=0-1", refused},
      {"bytes= 0-1", refused},
      {"bytes=0x1-2", refused},
      {"bytes=++1-2", refused},
      {"bytes=+-2", refused},
      {"bytes=-1-2", refused},
      {"bytes=18446744073709551616-", refused},
      {"bytes=0-18446744073709551616", refused},
      {"", refused},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(parse_range(value, 1000), expected) << value.value_or("(no header)");
}

// A suffix longer than the file is normally cut to it, but with zero bytes nothing remains, so
// even "bytes=-1" is refused.
TEST(ParseRange, AnEmptyFileHasNoRangeToGive) {
  EXPECT_EQ(parse_range(std::nullopt, 0), RangeRequest{Kind::full});
  for (const char* value : {"bytes=0-", "bytes=-1", "bytes=0-0"})
    EXPECT_EQ(parse_range(value, 0), RangeRequest{Kind::unsatisfiable}) << value;
}

}  // namespace
}  // namespace corvane::printer_lan
