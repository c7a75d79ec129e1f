/*
 * Runs the player's synthesized voices against a fake aplay that records each run's arguments, pid
 * and input. Spawning is meant to be called again and again, as from a tick: it starts a voice,
 * leaves a running one alone, and returns false when it finds that the voice has died. The device
 * owner tells who holds the sound device, and a control block shared with the writer thread tells
 * that thread when to end. Processes and threads take time, so the tests poll with eventually()
 * before they look at a run.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "fake_aplay.hpp"
#include "gaitd/chorale/pieces.hpp"
#include "gaitd/sound/aplay_player.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace gaitd::sound {
namespace {

using namespace testing_peer;
using zorl::log::Capture;
using zorl::log::Level;

// 48,000 mono samples a second at two bytes each make a 10 ms period 960 bytes, the block size the
// tests below count in. The 40 ms buffer holds four such periods.
const std::vector<std::string> VOICE_ARGS = {"-q",
                                             "-D",
                                             DEVICE,
                                             "-t",
                                             "raw",
                                             "-f",
                                             "S16_LE",
                                             "-c",
                                             "1",
                                             "-r",
                                             "48000",
                                             "--buffer-time=40000",
                                             "--period-time=10000"};

class Voices : public ::testing::Test {
 protected:
  // The body runs after player_ is built, so the seed file appears only then. The player has to
  // read it when a voice is first wanted, not in its constructor.
  Voices() { bank_.write(".seed", "1234"); }

  FakeAplay aplay_;
  ::testing::TempFolder bank_{"bank"};
  // Declared after the fake aplay and the bank because it takes the bank's path, and members are
  // destroyed in reverse: the player goes before the things it uses.
  AplayPlayer player_{bank_.path(), DEVICE};
  chorale::Score score_ = chorale::default_piece();
};

TEST_F(Voices, TheChoraleVoiceStartsOnceAndAgainOnAPartChange) {
  Capture log;
  // All three calls report success, but only the first starts an aplay. The later two find the
  // same part already singing.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(player_.spawn_chorale_voice(score_, 0));
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 1; }));
  EXPECT_EQ(aplay_.runs()[0].argv, VOICE_ARGS);
  EXPECT_EQ(player_.owner(), DeviceOwner::chorale);
  const auto singing = log.with_message("chorale: singing");
  ASSERT_EQ(singing.size(), 1u);
  EXPECT_EQ(singing[0].field("part"), "bass");
  EXPECT_EQ(singing[0].field("piece"), score_.name);

  // Keeps the first voice's control block at hand, so that its running flag can still be read
  // after the player has moved on to a new one.
  const auto first = player_.voice_control();
  EXPECT_TRUE(player_.spawn_chorale_voice(score_, 3));
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 2; }));
  EXPECT_TRUE(gone(aplay_.runs()[0].pid));
  EXPECT_FALSE(first->running.load()) << "the old writer is told to end";
  EXPECT_NE(player_.voice_control(), first);
}

TEST_F(Voices, TheThereminVoiceWritesWholeBlocksAndEndsWhenReleased) {
  Capture log;
  ASSERT_TRUE(player_.spawn_theremin_voice());
  EXPECT_TRUE(player_.spawn_theremin_voice());
  const auto control = player_.voice_control();
  ASSERT_TRUE(control);
  control->a.store(300.0);
  control->b.store(1.0);
  control->c.store(0.5);
  EXPECT_EQ(log.with_message("theremin: the PCM is an instrument").size(), 1u);
  EXPECT_EQ(log.with_message("theremin: the PCM is an instrument")[0].field("seed"), "1234");
  ASSERT_TRUE(eventually([&] {
    // One snapshot serves both conditions. Twenty blocks of 960 bytes are 200 ms of sound, long
    // enough for the stored values to be heard.
    const auto runs = aplay_.runs();
    return runs.size() == 1 && runs[0].input.size() >= 960 * 20;
  }));
  player_.release_voice();
  EXPECT_EQ(player_.owner(), DeviceOwner::releasing);
  EXPECT_FALSE(player_.voice_control());
  // Releasing only begins the ending. The owner stays at releasing until a reap_player() call
  // finds aplay gone, so each try has to reap before it looks.
  ASSERT_TRUE(eventually([&] {
    player_.reap_player();
    return player_.owner() == DeviceOwner::free;
  })) << "the writer fades out, closes the pipe and aplay exits";
  const auto runs = aplay_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, VOICE_ARGS);
  EXPECT_EQ(runs[0].input.size() % 960, 0u);
  EXPECT_NE(runs[0].input, std::string(runs[0].input.size(), '\0')) << "the hand was heard";
}

TEST_F(Voices, AVoiceWhoseAplayDiedIsStartedAgain) {
  Capture log(Level::debug);
  aplay_.linger("30");
  ASSERT_TRUE(player_.spawn_theremin_voice());
  // The pid can be read only once the fake has recorded its run.
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 1; }));
  ::kill(aplay_.runs()[0].pid, SIGKILL);
  // Spawning doubles as the check here: it returns true until the player notices the death. The
  // call that notices returns false and frees the device, but starts nothing itself.
  ASSERT_TRUE(eventually([&] { return !player_.spawn_theremin_voice(); }));
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
  EXPECT_EQ(log.with_message("the voice's aplay or writer ended; starting it again").size(), 1u);
  EXPECT_TRUE(player_.spawn_theremin_voice()) << "the next tick starts it afresh";
  EXPECT_TRUE(eventually([&] { return aplay_.runs().size() == 2; }));
}

TEST_F(Voices, AWaitedClipSilencesTheThereminWhichComesBackWithANewAplay) {
  bank_.write("alarm/a.wav", "clip");
  ASSERT_TRUE(player_.spawn_theremin_voice());
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 1; }));
  const auto control = player_.voice_control();
  player_.play_clip("alarm", true);
  EXPECT_FALSE(control->running.load());
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
  EXPECT_TRUE(player_.spawn_theremin_voice());
  // The runs are the first theremin, the clip and the new theremin, so the voice that came back is
  // at index 2.
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 3; }));
  EXPECT_EQ(aplay_.runs()[2].argv, VOICE_ARGS);
}

TEST(VoicesWithoutSeed, WarnOnceAndNeverStart) {
  FakeAplay aplay;
  ::unsetenv("ZORL_IDENTITY");
  ::testing::TempFolder bank("bank");
  // Each source of a seed is shut off: the bank has no seed file, the variable is unset and both
  // identity paths lead nowhere. The fixture is not used because it writes a seed.
  AplayPlayer player(bank.path(), DEVICE, {bank / "no-serial", bank / "no-machine-id"});
  Capture log;
  EXPECT_FALSE(player.spawn_chorale_voice(chorale::default_piece(), 0));
  EXPECT_FALSE(player.spawn_theremin_voice());
  EXPECT_FALSE(player.spawn_chorale_voice(chorale::default_piece(), 0));
  // The chorale asks first, so the single warning has its wording. The theremin's refusal in
  // between and the second chorale call stay quiet.
  const auto warned =
      log.with_message("no voice seed — this robot cannot sing (run `sounds ensure-bank`)");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("bank"), bank.path().string());
  EXPECT_TRUE(
      log.with_message(
             "no voice seed — the theremin has no voice to play in (run `sounds ensure-bank`)")
          .empty())
      << "one warning for the player's life";
  EXPECT_TRUE(aplay.runs().empty());
}

TEST_F(Voices, AnAplayThatCannotStartIsADebugLineAndTriedAgain) {
  Capture log(Level::debug);
  aplay_.remove();
  // The launcher's failure is seen by a later call, which lets the voice go
  // so that the call after it starts afresh.
  EXPECT_TRUE(eventually([&] { return !player_.spawn_chorale_voice(score_, 1); }));
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
  // The chorale has let the device go by now, so the theremin makes an attempt of its own and logs
  // its own failure.
  EXPECT_TRUE(eventually([&] { return !player_.spawn_theremin_voice(); }));
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
  EXPECT_EQ(log.with_message("aplay failed; no synthesized voice").size(), 1u);
  EXPECT_EQ(log.with_message("aplay failed; no theremin").size(), 1u);
}

}  // namespace
}  // namespace gaitd::sound
