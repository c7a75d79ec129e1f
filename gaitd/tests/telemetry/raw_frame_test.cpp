/*
 * Follows a record from start_record, which lays down four zero bytes and the kind, through
 * appending the body, to frame_record, which fills in the little-endian length. That length counts
 * the kind and the body but not its own four bytes. The last test passes a finished frame to the
 * test reader.
 */
#include <gaitd/telemetry/raw_frame.hpp>

#include <gaitd/telemetry/raw_codec.hpp>
#include <testing/raw_decoder.hpp>

#include "hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gaitd::raw_stream {
namespace {

using gaitd::test::hex;

TEST(RawFrameTest, RecordStartsWithReservedLengthAndKind) {
  EXPECT_EQ(hex(start_record(RecordKind::metadata)), "00 00 00 00 01");
  EXPECT_EQ(hex(start_record(RecordKind::channel)), "00 00 00 00 02");
  EXPECT_EQ(hex(start_record(RecordKind::health)), "00 00 00 00 04");
}

// A record buffer whose payload (kind byte included) has `payload` bytes.
std::string record_of_payload(std::size_t payload) {
  std::string record = start_record(RecordKind::channel);
  // The kind is already part of the payload, so a payload of 1 adds no filler.
  record.resize(kLengthBytes + payload, '\x5a');
  return record;
}

TEST(RawFrameTest, LengthIsWrittenUpToTheBound) {
  // The bound itself is accepted: 8388608 is 0x00800000, written as 00 00 80 00.
  const struct {
    std::size_t payload;
    const char* length;
  } cases[] = {
      {1, "01 00 00 00"},
      {0x1234, "34 12 00 00"},
      {kMaxPayload, "00 00 80 00"},
  };
  for (const auto& c : cases) {
    const std::string record = record_of_payload(c.payload);
    // Passes a copy, as the original is needed to check that the payload is unchanged.
    auto frame = frame_record(record);
    ASSERT_TRUE(frame.has_value()) << c.payload << ": " << frame.error().text;
    EXPECT_EQ(hex(frame->substr(0, kLengthBytes)), c.length) << c.payload;
    EXPECT_EQ(frame->substr(kLengthBytes), record.substr(kLengthBytes)) << c.payload;
  }
}

TEST(RawFrameTest, RecordOverTheBoundOrWithoutRoomForTheLengthIsRefused) {
  // One record is a byte too long; the other has 3 bytes, fewer than the length field needs. Both
  // give the same error.
  for (std::string record : {record_of_payload(kMaxPayload + 1), std::string(3, '\0')}) {
    auto frame = frame_record(std::move(record));
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().text, "raw record exceeds bounded wire size");
  }
}

TEST(RawFrameTest, FramedRecordReadsBack) {
  std::string record = start_record(RecordKind::channel);
  // Appends behind the five bytes already in the record.
  ASSERT_TRUE(raw_codec::write_object(record, [](raw_codec::ObjectWriter& o) {
                o.member("loop").object([](raw_codec::ObjectWriter& loop) {
                  loop.member("hz").f64(50.0);
                  loop.member("missed").unsigned_int(0u);
                });
              }).has_value());
  auto frame = frame_record(std::move(record));
  ASSERT_TRUE(frame.has_value());

  auto slice = ::testing::next_frame(*frame);
  ASSERT_TRUE(slice.has_value() && slice->has_value());
  EXPECT_EQ((*slice)->kind, 2);
  // Equal sizes mean the frame holds nothing after the record.
  EXPECT_EQ((*slice)->size, frame->size());
  auto body = ::testing::decode_value((*slice)->body);
  ASSERT_TRUE(body.has_value()) << body.error().text;
  EXPECT_EQ(::testing::to_json(*body),
            json::Value(json::Object{{"loop", json::Object{{"hz", 50.0}, {"missed", 0}}}}));
}

}  // namespace
}  // namespace gaitd::raw_stream
