/*
 * Checks the reading of two JSON status files, one for the camera and one for the remote link, and
 * the writing of the same records as JSON. The fixture writes each text to a temporary folder and
 * reads it back through the real file readers, which give a whole record or nothing. The camera
 * record is flat, while in the link record the state decides which other members are needed. The
 * output tests need no files and compare the text exactly.
 */
#include <gaitctl/status_files.hpp>

#include <rpc/record_text.hpp>

#include <gtest/gtest.h>

#include "testing/temp_folder.hpp"

namespace {

using gaitctl::CameraStats;
using gaitctl::RemoteStatus;
namespace link = gaitctl::remote_link;

// Left without its closing brace, so that a test can add members before closing it; on its own it
// stands for a file cut short.
constexpr std::string_view kCamera =
    R"({"fps":30,"targetFps":30,"width":640,"height":480,"format":"UYVY","frames":9,)"
    R"("dropped":1,"consumers":0)";

class StatusFiles : public ::testing::Test {
 protected:
  std::optional<CameraStats> camera(std::string_view text) {
    return gaitctl::read_camera_stats(folder_.write("camera.json", text));
  }
  std::optional<RemoteStatus> remote(std::string_view text) {
    return gaitctl::read_remote_status(folder_.write("remote.json", text));
  }
  testing::TempFolder folder_{"status-files"};
};

TEST_F(StatusFiles, CameraFileReadsOnlyAsOneWholeRecord) {
  const CameraStats expected{30.0, 30, 640, 480, "UYVY", 9, 1, 0};
  EXPECT_EQ(camera(std::string(kCamera) + "}\n"), expected);
  // Unknown members are skipped, nested ones included.
  EXPECT_EQ(camera(std::string(kCamera) + R"(,"gain":{"x":[1]}})"), expected);
  // An array is accepted too, with the values in declared order and exactly eight of them.
  EXPECT_EQ(camera(R"([30,30,640,480,"UYVY",9,1,0])"), expected);
  // Besides wrong lengths and missing members, these cover a fraction for an integer, a width of
  // 2^32, one past 32 bits, a repeated fps whose value would be fine alone, and a second document
  // after the first.
  const std::string nothing[] = {
      R"([30,30,640,480,"UYVY",9,1])",
      R"([30,30,640,480,"UYVY",9,1,0,0])",
      R"({"fps":30,"targetFps":30,"width":640,"height":480,"format":"UYVY","frames":9,"dropped":1})",
      std::string(kCamera) + R"(,"targetFps":30.5})",
      R"({"targetFps":30.5,"fps":1})",
      std::string(kCamera) + R"(,"width":-1})",
      std::string(kCamera) + R"(,"width":4294967296})",
      std::string(kCamera) + R"(,"fps":25})",
      std::string(kCamera) + "} {}",
      std::string(kCamera),
      "",
  };
  for (const auto& text : nothing) EXPECT_FALSE(camera(text)) << text;
  EXPECT_FALSE(gaitctl::read_camera_stats(folder_ / "absent.json"));
}

TEST_F(StatusFiles, LinkFileIsTaggedByItsState) {
  EXPECT_EQ(remote(R"({"service":"relay","since":5,"state":"registered","peerId":"p","lastHeartbeat":6})"),
            (RemoteStatus{"relay", 5, link::Registered{std::nullopt, "p", 6}}));
  // A null account reads like an absent one, members may come in any order, and the times may be
  // negative.
  EXPECT_EQ(remote(R"({"state":"registered","account":null,"peerId":"p","lastHeartbeat":-6,"service":"s","since":-1})"),
            (RemoteStatus{"s", -1, link::Registered{std::nullopt, "p", -6}}));
  // Members that belong to other states are ignored, not refused.
  EXPECT_EQ(remote(R"({"service":"s","since":1,"state":"signed_out","peerId":"p","reason":"r"})"),
            (RemoteStatus{"s", 1, link::SignedOut{}}));
  // The state may also be given as a number: 2 selects Registered, while 5, below, selects
  // nothing.
  EXPECT_EQ(remote(R"({"service":"s","since":1,"state":2,"peerId":"p","lastHeartbeat":0})"),
            (RemoteStatus{"s", 1, link::Registered{std::nullopt, "p", 0}}));
  EXPECT_EQ(remote(R"({"service":"s","since":1,"state":"retrying","reason":"a\nb"})"),
            (RemoteStatus{"s", 1, link::Retrying{"a\nb"}}));
  // 9223372036854775808 is 2^63, one past the signed 64-bit range. Unlike the camera record, this
  // one is not accepted as an array.
  const std::string_view nothing[] = {
      R"({"service":"s","since":1,"state":"registered","lastHeartbeat":0})",
      R"({"service":"s","since":1,"state":"retrying"})",
      R"({"service":"s","since":1,"state":5})",
      R"({"service":"s","since":1.5,"state":"connecting"})",
      R"({"service":"s","since":9223372036854775808,"state":"connecting"})",
      R"({"service":"s","since":1})",
      R"({"service":"s","since":1,"state":"State"})",
      R"({"service":"s","since":1,"state":"connecting","state":"refused"})",
      R"({"since":1,"state":"connecting"})",
      R"(["s",1,"connecting"])",
  };
  for (auto text : nothing) EXPECT_FALSE(remote(text)) << text;
  EXPECT_FALSE(gaitctl::read_remote_status(folder_ / "absent.json"));
}

TEST(StatusOutput, MembersInDeclaredOrderWithTheirAbsenceRules) {
  EXPECT_EQ(rpc::compact_text(CameraStats{25, 25, 2, 2, "UYVY\t\x01", 1, 0, 3}),
            R"({"fps":25.0,"targetFps":25,"width":2,"height":2,"format":"UYVY\t\u0001",)"
            R"("frames":1,"dropped":0,"consumers":3})");
  EXPECT_EQ(rpc::compact_text(RemoteStatus{"s", 3, link::Connecting{}}),
            R"({"service":"s","since":3,"state":"connecting"})");
  // An absent account is written as null, not left out.
  EXPECT_EQ(rpc::compact_text(RemoteStatus{"s", 3, link::Registered{std::nullopt, "p", 4}}),
            R"({"service":"s","since":3,"state":"registered","account":null,"peerId":"p",)"
            R"("lastHeartbeat":4})");
  std::string pretty;
  // At depth 1 the members are indented by four spaces and the closing brace by two, while the
  // opening brace gets none, so the text can follow a key in an outer object.
  rpc::write_json(pretty, RemoteStatus{"s", 3, link::Retrying{"r"}}, rpc::Layout{true, 1});
  EXPECT_EQ(pretty,
            "{\n    \"service\": \"s\",\n    \"since\": 3,\n    \"state\": \"retrying\",\n"
            "    \"reason\": \"r\"\n  }");
}

}  // namespace
