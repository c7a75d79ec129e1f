// robot.theremin and robot.chorale through handle_call.
#include "server_call_rig.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gaitd {
namespace {

using test::CallRig;
using test::kAccepted;
using test::refused;
using test::RobotSetup;

// Exercises the theremin and chorale calls, checking the reply together with the request each one
// stores. Both suites share one case type and start from a robot set up with voice, theremin and
// chorale, from which the refusal cases take something away. Several cases break two conditions at
// once, which fixes the order in which the checks answer. This constant is the list of pieces
// quoted in the refusals, so it must match the robot's own wording exactly.
constexpr const char* kPieces = "1 (wistful), 2 (zorl-strut), 3 (evening-hymn)";

// Used by both suites: request is compared with the theremin or the chorale request depending on
// the suite. Its default of 0 means that nothing was requested, which is what the refusals expect.
struct MusicCase {
  const char* name;
  RobotSetup setup;
  const char* params;
  // Read by the theremin suite alone; the chorale suite does not set this state.
  bool depth_frames = true;
  // expected
  std::string reply = kAccepted;
  std::uint8_t request = 0;
  // Piece number expected after an accepted chorale call, where 0 stands for no piece named.
  // Refusals are compared with the earlier value instead.
  std::uint8_t piece = 0;

  friend void PrintTo(const MusicCase& c, std::ostream* out) { *out << c.name; }
};

constexpr RobotSetup kFull{.voice = true, .theremin = true, .chorale = true};

class Theremin : public ::testing::TestWithParam<MusicCase> {};

// Sets whether depth frames are arriving before the call, because switching on depends on it.
TEST_P(Theremin, AnswersAndRequests) {
  const auto& c = GetParam();
  CallRig rig(c.setup);
  rig.shared().depth_frames_live.store(c.depth_frames);
  EXPECT_EQ(rig.call("robot.theremin", c.params), c.reply);
  EXPECT_EQ(rig.intents().theremin_request.load(), c.request);
}

// Voice is needed even to switch off, but the setting and the depth frames matter only for
// switching on. The setting_off case also lacks frames and still gets the answer about the
// setting, so the setting is checked before the frames.
INSTANTIATE_TEST_SUITE_P(
    Paths, Theremin,
    ::testing::Values(
        MusicCase{
            .name = "on", .setup = kFull, .params = R"({"active":true})", .request = THEREMIN_ON},
        MusicCase{.name = "off_with_the_setting_off_and_no_frames",
                  .setup = {.voice = true},
                  .params = R"({"active":false})",
                  .depth_frames = false,
                  .request = THEREMIN_OFF},
        MusicCase{.name = "no_voice_even_to_switch_off",
                  .setup = {.theremin = true},
                  .params = R"({"active":false})",
                  .reply = refused("this robot has no voice to play a theremin in")},
        MusicCase{.name = "setting_off",
                  .setup = {.voice = true},
                  .params = R"({"active":true})",
                  .depth_frames = false,
                  .reply = refused("the theremin is off by default — turn `[theremin] enabled` on "
                                   "with `gaitctl configure`, which offers the gaitd restart it "
                                   "needs")},
        MusicCase{.name = "no_depth_frames",
                  .setup = kFull,
                  .params = R"({"active":true})",
                  .depth_frames = false,
                  .reply = refused("no depth frames — the ToF sensor is not delivering (is "
                                   "rangerd running?)")}),
    test::CaseName());

class Chorale : public ::testing::TestWithParam<MusicCase> {};

// Checks that an accepted call stores both the request and the piece, and that a refused one
// touches neither.
TEST_P(Chorale, AnswersAndRequests) {
  const auto& c = GetParam();
  CallRig rig(c.setup);
  // 9 is none of the listed pieces and not 0 either, so an overwritten value can be told from an
  // untouched one.
  rig.intents().chorale_piece.store(9);
  EXPECT_EQ(rig.call("robot.chorale", c.params), c.reply);
  EXPECT_EQ(rig.intents().chorale_request.load(), c.request);
  // A refusal leaves the piece as it was.
  EXPECT_EQ(rig.intents().chorale_piece.load(), c.request == 0 ? 9 : c.piece);
}

// Shared by the start and stop cases, which must be refused in the same words.
const std::string kMissing7 =
    refused(std::string("piece 7 is not on this robot — it has ") + kPieces);

// Opting in is checked first: a robot with neither consent nor voice, asked for the unknown piece
// 7, hears only about the consent. A named piece must exist even when stopping. Piece 0 is refused
// when sent, although 0 is what gets stored when the member is left out, as in the start and stop
// cases.
INSTANTIATE_TEST_SUITE_P(
    Paths, Chorale,
    ::testing::Values(
        MusicCase{.name = "start_without_piece",
                  .setup = kFull,
                  .params = R"({"active":true})",
                  .request = CHORALE_START},
        MusicCase{.name = "start_piece_3",
                  .setup = kFull,
                  .params = R"({"active":true,"piece":3})",
                  .request = CHORALE_START,
                  .piece = 3},
        MusicCase{.name = "stop",
                  .setup = kFull,
                  .params = R"({"active":false})",
                  .request = CHORALE_STOP},
        MusicCase{.name = "piece_7",
                  .setup = kFull,
                  .params = R"({"active":true,"piece":7})",
                  .reply = kMissing7},
        MusicCase{
            .name = "piece_0",
            .setup = kFull,
            .params = R"({"active":true,"piece":0})",
            .reply = refused(std::string("piece 0 is not on this robot — it has ") + kPieces)},
        MusicCase{.name = "piece_checked_when_stopping_too",
                  .setup = kFull,
                  .params = R"({"active":false,"piece":7})",
                  .reply = kMissing7},
        MusicCase{.name = "not_opted_in_even_without_voice",
                  .setup = {},
                  .params = R"({"active":true,"piece":7})",
                  .reply = refused("this robot has not opted in to singing with others "
                                   "(`[chorale] accept` in gaitd.toml)")},
        MusicCase{.name = "no_voice",
                  .setup = {.chorale = true},
                  .params = R"({"active":true})",
                  .reply = refused("this robot has no voice to sing with")}),
    test::CaseName());

}  // namespace
}  // namespace gaitd
