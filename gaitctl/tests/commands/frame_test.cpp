// `gaitctl frame`, the real program against a stand-in visord.
#include <gtest/gtest.h>
#include <testing/fake_daemon.hpp>
#include <testing/temp_folder.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../frame_answers.hpp"
#include "gaitctl_run.hpp"

namespace {

using testing::FakeDaemon;
using Then = FakeDaemon::Answer::Then;

using frame_answers::frame_result;
using frame_answers::header_line;

// Fills the picture with a pattern in which a shifted or missing part shows. Along a run of 640
// bytes the values go up by 13 modulo 256, and each further run is offset by one more: byte 1 is
// 13, and byte 640 is 8321 modulo 256, which is 129. Zero bytes and line breaks occur too, so the
// data cannot be handled as text.
std::string picture(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 640);
  return bytes;
}

using FrameRun = gaitctl_test::ProgramRun;

// The program run by sh in `dir` with umask 022, its standard error kept
// apart; `arguments` follow `gaitctl frame --media-socket <socket>`.
FrameRun run_frame(const testing::TempFolder& dir, const std::filesystem::path& socket,
                   const std::string& arguments) {
  // Changing into `dir` makes relative output names, and the default one, land in the test's
  // folder. The fixed umask makes the mode of a new file independent of the user's settings.
  return gaitctl_test::gaitctl("frame --media-socket '" + socket.string() + "' " + arguments,
                               {.before = "cd '" + dir.path().string() + "' && umask 022 &&"});
}

// A visord whose answer to `media.frame` is `bytes`, in one write.
struct Visord {
  // `then` says what the daemon does after the answer: read on, or close the connection, which is
  // how a test cuts a picture short. The handler keeps its own `bytes` and copies them into each
  // answer.
  explicit Visord(std::string bytes, Then then = Then::read_on) {
    daemon.on("media.frame", [bytes = std::move(bytes), then](const rpc::Request&) {
      return FakeDaemon::Answer{bytes, then};
    });
  }
  FakeDaemon daemon;
};

TEST(FrameCommand, WritesThePictureAndPrintsTheHeaderOnStderr) {
  // UYVY takes two bytes per pixel, so 640 * 480 * 2 = 614400.
  const std::string pixels = picture(614400);
  Visord visord(header_line(frame_result(640, 480, 614400)) + pixels);
  testing::TempFolder dir("gaitctl-frame");
  // A longer file already there is cut to the picture.
  dir.write("f.uyvy", std::string(700000, 'x'));

  FrameRun run = run_frame(dir, visord.daemon.path(), "--output " + (dir / "f.uyvy").string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, R"({"width":640,"height":480,"format":"UYVY","bytes":614400,)"
                     R"("captured_at_unix_us":1700000000123456,"rotate":90})"
                     "\n");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 614400 bytes.
  EXPECT_TRUE(testing::file_text(dir / "f.uyvy") == pixels);

  const auto lines = visord.daemon.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("method":"hello")"), std::string::npos) << lines[0];
  // The greeting goes out first, so the picture request has id 2, and the answer must carry that
  // id to be accepted.
  EXPECT_EQ(lines[1], "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"media.frame\"}\n");
}

TEST(FrameCommand, TheDefaultFileIsCreatedWithTheUmaskApplied) {
  const std::string pixels = picture(8);
  // A 2 x 2 picture is the small valid case: 2 * 2 * 2 = 8 bytes.
  Visord visord(header_line(frame_result(2, 2, 8, "UYVY", 0)) + pixels);
  testing::TempFolder dir("gaitctl-frame");
  FrameRun run = run_frame(dir, visord.daemon.path(), "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::file_text(dir / "frame.uyvy"), pixels);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "frame.uyvy").c_str(), &info), 0);
  // The umask 022 set by run_frame takes the write bits of group and others away: 0666 becomes
  // 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FrameCommand, EveryFailureIsACameraSnapshotErrorAndWritesNothing) {
  const std::string result = frame_result(2, 1, 4);
  struct Case {
    std::string bytes;
    Then then;
    std::string message;
  };
  // The first case has a size that fits its geometry, 641 * 480 * 2, so the odd width alone is
  // what gets it refused. The next two show that the format name is case-sensitive and that 45 is
  // no valid rotation. The id "1" belongs to the greeting and not to the picture request. The last
  // case has a good header but closes after 1000 of 614400 bytes.
  const Case cases[] = {
      {header_line(frame_result(641, 480, 641 * 480 * 2)), Then::read_on,
       "invalid UYVY geometry or size"},
      {header_line(frame_result(640, 480, 614400, "uyvy")), Then::read_on,
       "invalid UYVY geometry or size"},
      {header_line(frame_result(640, 480, 614400, "UYVY", 45)), Then::read_on,
       "invalid UYVY geometry or size"},
      {"", Then::close, "invalid snapshot header length"},
      {header_line(result, "1"), Then::read_on, "snapshot response does not match request"},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"no camera"}})"
       "\n",
       Then::read_on, "-32601: no camera"},
      {header_line(frame_result(640, 480, 614400)) + picture(1000), Then::close,
       "failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Visord visord(c.bytes, c.then);
    testing::TempFolder dir("gaitctl-frame");
    FrameRun run = run_frame(dir, visord.daemon.path(), "--output out.uyvy");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: camera snapshot: " + c.message + "\n");
    // Holds for the picture cut short as well: its header was accepted, yet no partial file is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.uyvy"));
  }
}

TEST(FrameCommand, AFolderThatIsNotThereGivesTheSystemsText) {
  // The answer is complete and valid, 2 * 1 * 2 = 4 bytes, so writing the file is the one step
  // that can fail.
  Visord visord(header_line(frame_result(2, 1, 4)) + "abcd");
  testing::TempFolder dir("gaitctl-frame");
  FrameRun run =
      run_frame(dir, visord.daemon.path(), "--output " + (dir / "nowhere" / "f.uyvy").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: camera snapshot: No such file or directory (os error 2)\n");
}

TEST(FrameCommand, AnUnreachableVisordIsNamed) {
  testing::TempFolder dir("gaitctl-frame");
  // Nothing listens in the fresh folder and the socket file does not exist, so connecting fails
  // with "No such file or directory", error 2.
  FrameRun run = run_frame(dir, dir / "media.sock", "");
  EXPECT_EQ(run.status, 1);
  // Compared as a prefix, so the program may print further lines after this one.
  EXPECT_EQ(run.err.rfind("error: camera snapshot: cannot reach visord at " +
                              (dir / "media.sock").string() +
                              ": No such file or directory (os error 2)\n",
                          0),
            0u)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "frame.uyvy"));
}

}  // namespace
