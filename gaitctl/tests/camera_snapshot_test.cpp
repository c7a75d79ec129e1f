/*
 * Tests gaitctl::request_frame against a fake media daemon. snapshot_from starts a daemon for one
 * request, scripts the bytes it sends back and what it does afterwards, and checks the request
 * line before handing on the result. The tests follow a reply through its stages: header length,
 * JSON and id, geometry, and picture bytes. Error texts are compared word for word, so a change of
 * wording breaks them.
 */
#include <gaitctl/camera_snapshot.hpp>

#include <json/reader.hpp>
#include <rpc/record_text.hpp>

#include <gtest/gtest.h>

#include "frame_answers.hpp"
#include "testing/fake_daemon.hpp"

namespace {

using testing::FakeDaemon;
using Then = FakeDaemon::Answer::Then;

using frame_answers::frame_result;
using frame_answers::header_line;

std::string picture(std::size_t size) {
  std::string bytes(size, '\0');
  // 7 is odd, so 256 neighbouring bytes all differ and a picture shifted by a few bytes would not
  // compare equal; index 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

// A media daemon that answers `media.frame` with `bytes` in one write.
std::expected<gaitctl::Snapshot, std::string> snapshot_from(std::string bytes,
                                                            Then then = Then::read_on) {
  FakeDaemon daemon;
  daemon.on("media.frame", [bytes = std::move(bytes), then](const rpc::Request&) {
    return FakeDaemon::Answer{bytes, then};
  });
  auto snapshot = gaitctl::request_frame(daemon.path());
  auto lines = daemon.lines();
  // The media.frame request is the second line, with id 2, so one other line comes before it.
  EXPECT_EQ(lines.size(), 2u);
  if (lines.size() == 2) {
    EXPECT_EQ(lines[1], "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"media.frame\"}\n");
  }
  return snapshot;
}

TEST(CameraSnapshot, PictureBytesThatCameWithTheHeaderAreKept) {
  // UYVY takes two bytes a pixel: 640 * 480 * 2 = 614400.
  const std::string pixels = picture(614400);
  auto snapshot = snapshot_from(header_line(frame_result(640, 480, 614400)) + pixels);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->picture, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
  EXPECT_EQ(rpc::compact_text(snapshot->header),
            R"({"width":640,"height":480,"format":"UYVY","bytes":614400,)"
            R"("captured_at_unix_us":1700000000123456,"rotate":90})");
}

TEST(CameraSnapshot, GeometryIsCheckedBeforeAnyPictureByte) {
  struct Case {
    std::string result;
    bool valid;
  };
  // In order: one byte too many, an odd width with a matching size, a rotation of 45, a lower-case
  // format, no width, and 2 * 4194305 * 2 = 16777220 bytes. The accepted 4096 * 2048 * 2 =
  // 16777216 is four bytes smaller than that.
  const Case cases[] = {
      {frame_result(640, 480, 614401), false},
      {frame_result(641, 480, 641 * 480 * 2), false},
      {frame_result(640, 480, 614400, "UYVY", 45), false},
      {frame_result(640, 480, 614400, "uyvy"), false},
      {frame_result(0, 480, 0), false},
      {frame_result(2, 4194305, 16777220), false},
      {frame_result(4096, 2048, 16777216, "UYVY", 270), true},
  };
  for (const Case& c : cases) {
    auto header = json::read_value<rpc::MediaFrameHeader>(*json::parse(c.result));
    ASSERT_TRUE(header) << c.result;
    EXPECT_EQ(header->is_valid_uyvy(), c.valid) << c.result;
    if (c.valid) continue;
    // No picture bytes follow the header, so this error must come before any attempt to read them.
    auto snapshot = snapshot_from(header_line(c.result));
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), "invalid UYVY geometry or size");
  }
}

TEST(CameraSnapshot, HeaderLengthIsBoundedBeforeParsing) {
  const std::string line = header_line(frame_result(2, 1, 4));
  std::string longest = line.substr(0, line.size() - 1);
  // Blanks after the JSON are legal, so padding changes the length alone: 4095 characters and the
  // newline make 4096, which shows that the newline counts towards the limit.
  longest.append(gaitctl::kMaxSnapshotHeader - 1 - longest.size(), ' ');
  longest += '\n';
  ASSERT_EQ(longest.size(), 4096u);
  auto snapshot = snapshot_from(longest + "abcd");
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->picture, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));

  std::string too_long = longest;
  // A leading blank is legal JSON too, so 4097 bytes fail on length alone.
  too_long.insert(0, " ");
  EXPECT_EQ(snapshot_from(too_long + "abcd").error(), "invalid snapshot header length");
  EXPECT_EQ(snapshot_from("", Then::close).error(), "invalid snapshot header length");
  EXPECT_EQ(snapshot_from(line.substr(0, 20), Then::close).error(),
            "invalid snapshot header length");
}

TEST(CameraSnapshot, ReplyFailuresKeepTheirTexts) {
  const std::string result = frame_result(2, 1, 4);
  // The id must match in value and type: 1 and the string "2" are both refused. In the invalid
  // unicode case the bad byte is column 35, and the message names 36, the closing quote after it.
  const std::pair<std::string, std::string> cases[] = {
      {header_line(result, "1"), "snapshot response does not match request"},
      {header_line(result, "\"2\""), "snapshot response does not match request"},
      {R"({"jsonrpc":"1.0","id":2,"result":)" + result + "}\n",
       "snapshot response does not match request"},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"no camera"}})"
       "\n",
       "-32601: no camera"},
      {R"({"jsonrpc":"2.0","id":2,"result":null})"
       "\n",
       "missing snapshot result"},
      {header_line(R"({"width":2})"), "missing field `height`"},
      {header_line(R"({"width":2,"height":1,"format":"UYVY","bytes":4,"rotate":0,)"
                   R"("captured_at_unix_us":-1})"),
       "invalid value: integer `-1`, expected u128"},
      {"{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"\xff\"}\n",
       "invalid unicode code point at line 1 column 36"},
      {"{]\n", "key must be a string at line 1 column 2"},
  };
  for (const auto& [bytes, message] : cases) {
    auto snapshot = snapshot_from(bytes);
    ASSERT_FALSE(snapshot) << bytes;
    EXPECT_EQ(snapshot.error(), message);
  }
}

TEST(CameraSnapshot, AShortPictureOrSilenceFails) {
  // 307200 bytes are half the promised picture, and then the connection closes.
  EXPECT_EQ(
      snapshot_from(header_line(frame_result(640, 480, 614400)) + picture(307200), Then::close)
          .error(),
      "failed to fill whole buffer");
  // The receive time-out is 3 s.
  EXPECT_EQ(snapshot_from("", Then::stall).error(), "Resource temporarily unavailable (os error 11)");
}

TEST(CameraSnapshot, AnUnreachableDaemonGivesTheConnectionMessage) {
  auto snapshot = gaitctl::request_frame("/nonexistent-folder/media.sock");
  ASSERT_FALSE(snapshot);
  EXPECT_TRUE(snapshot.error().starts_with("cannot reach visord at /nonexistent-folder/media.sock: "
                                           "No such file or directory (os error 2)\n"))
      << snapshot.error();
}

}  // namespace
