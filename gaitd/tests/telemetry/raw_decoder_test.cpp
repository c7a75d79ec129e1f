/*
 * Tests the reader that other telemetry tests use to look at encoded bytes. decode_value takes a
 * buffer holding exactly one value and names the byte at which it gave up. next_frame works on a
 * growing stream and has three outcomes: an error for an impossible frame, an empty optional for
 * an incomplete one, and a slice for a complete one. The inputs are mostly hand-written hex, so
 * the reader is not checked merely against the encoder.
 */
#include <testing/raw_decoder.hpp>

#include <gaitd/telemetry/raw_codec.hpp>

#include "hex.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace testing {
namespace {

using gaitd::raw_codec::RawTag;
using gaitd::test::unhex;

TEST(RawDecoderTest, KeepsWhatTheWireSays) {
  // {"n": i32 7, "n": NaN with payload, "id": 4}: tag 3, float bits and a
  // repeated key all survive.
  const std::string bytes = unhex(
      "08 03 00 00 00 01 00 00 00 6e 03 07 00 00 00 00 00 00 00 01 00 00 00 6e 05 01 00 00 00 "
      "00 00 f8 7f 02 00 00 00 69 64 04 04 00 00 00 00 00 00 00");
  auto value = decode_value(bytes);
  ASSERT_TRUE(value.has_value()) << value.error().text;
  EXPECT_EQ(value->keys(), (std::vector<std::string>{"n", "n", "id"}));
  // find() returns the first of two equal keys: the integer 7, not the NaN.
  EXPECT_EQ(value->find("n")->tag(), RawTag::signed_integer);
  // The second "n" can be reached only by position in the member list.
  const auto& members = std::get<RawValue::Object>(value->data);
  // Compared as bits, since NaN is unequal even to itself.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(members[1].second.data)),
            0x7ff8000000000001u);
  EXPECT_EQ(value->find("id")->tag(), RawTag::unsigned_integer);
  EXPECT_EQ(value->find("absent"), nullptr);
}

TEST(RawDecoderTest, EveryCutOfAValueEndsEarly) {
  std::string bytes;
  ASSERT_TRUE(gaitd::raw_codec::encode_value(
                  bytes, json::Object{{"a", json::Array{1, -1, 0.5, "t", nullptr, true}},
                                      {"b", json::Object{{"c", false}}}})
                  .has_value());
  // Stops one short of the full size, because the uncut value is valid. The reported offset is
  // where the data ends, not where the unfinished value began: a cut after 3 bytes lies inside the
  // object's count and gives "byte 3".
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    auto value = decode_value(std::string_view(bytes).substr(0, cut));
    ASSERT_FALSE(value.has_value()) << cut;
    EXPECT_EQ(value.error().text, "raw value ends early at byte " + std::to_string(cut));
  }
}

TEST(RawDecoderTest, RefusesMalformedValues) {
  // The bytes are std::string because they contain zeros. In the array with the huge count, the
  // null at byte 5 is read and the next element is missed at byte 6. In the object, 5 header
  // bytes, 4 length bytes and one of five key bytes end at 10.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {unhex("09"), "unknown raw tag 9 at byte 0"},
      {unhex("07 01 00 00 00 ff"), "unknown raw tag 255 at byte 5"},
      {unhex("00 00"), "1 bytes after the raw value"},
      // A count far beyond the bytes must neither be believed nor reserved.
      {unhex("07 ff ff ff ff 00"), "raw value ends early at byte 6"},
      {unhex("06 ff ff ff ff 61"), "raw value ends early at byte 6"},
      {unhex("08 01 00 00 00 05 00 00 00 6b"), "raw value ends early at byte 10"},
  };
  for (const auto& c : cases) {
    auto value = decode_value(c.bytes);
    ASSERT_FALSE(value.has_value()) << c.error;
    EXPECT_EQ(value.error().text, c.error);
  }
}

// `levels` arrays, each holding the next, the innermost empty.
std::string nested_arrays(int levels) {
  std::string bytes;
  // Starts at 1 because the innermost array is added separately: 3 levels give two one-element
  // headers and one empty array, 15 bytes.
  for (int i = 1; i < levels; ++i) bytes += unhex("07 01 00 00 00");
  return bytes + unhex("07 00 00 00 00");
}

TEST(RawDecoderTest, NestingIsBounded) {
  EXPECT_TRUE(decode_value(nested_arrays(kMaxRawDepth)).has_value());
  auto deeper = decode_value(nested_arrays(kMaxRawDepth + 1));
  ASSERT_FALSE(deeper.has_value());
  // The 257th array follows 256 headers of 5 bytes, so it starts at byte 1280.
  EXPECT_EQ(deeper.error().text, "raw value nested deeper than 256 levels at byte 1280");
}

TEST(RawDecoderTest, FramesAreCutFromAStreamAsTheyComplete) {
  const std::string first = unhex("02 00 00 00 02 00");
  const std::string second = unhex("05 00 00 00 01 7b 7d 0a 0a");
  const std::string stream = first + second;
  // Too few bytes are no error, just no frame yet; this holds even before the length itself is
  // complete.
  for (std::size_t have = 0; have < first.size(); ++have) {
    auto slice = next_frame(std::string_view(stream).substr(0, have));
    ASSERT_TRUE(slice.has_value());
    EXPECT_FALSE(slice->has_value()) << have;
  }
  auto one = next_frame(stream);
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ((*one)->kind, 2);
  EXPECT_EQ(gaitd::test::hex((*one)->body), "00");
  // The size includes the four length bytes, 4 + 2 = 6, so it is the distance to the next frame.
  EXPECT_EQ((*one)->size, first.size());
  auto two = next_frame(std::string_view(stream).substr((*one)->size));
  ASSERT_TRUE(two.has_value() && two->has_value());
  EXPECT_EQ((*two)->kind, 1);
  EXPECT_EQ((*two)->body, "{}\n\n");
}

TEST(RawDecoderTest, RefusesFramesOutsideTheLayout) {
  // The first length is 0x00800001, one over the bound, and is refused from the length alone
  // rather than awaited. Length 0 leaves no room for the kind, so the 02 behind it is outside the
  // frame.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {unhex("01 00 80 00"), "raw frame length 8388609 exceeds 8388608"},
      {unhex("00 00 00 00 02"), "raw frame without a record kind"},
  };
  for (const auto& c : cases) {
    auto slice = next_frame(c.bytes);
    ASSERT_FALSE(slice.has_value()) << c.error;
    EXPECT_EQ(slice.error().text, c.error);
  }
}

}  // namespace
}  // namespace testing
