/*
 * Runs the player against a fake `aplay` that records its arguments, input and process state, then
 * compares those records with the player's own view of who owns the device. Children are started
 * and reaped away from the calling thread, so results that arrive later are polled for with
 * `eventually`. A ride is driven by repeated `play_wheee_ride` calls: Fresh holds it, Stale
 * releases it into its end part, Off kills it. The voice tests need no child; they check where the
 * seed comes from and that it is read once per player.
 */
#include "gaitd/sound/aplay_player.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_aplay.hpp"
#include "testing/careless_parent.hpp"
#include "testing/temp_folder.hpp"
#include "wav_bytes.hpp"
#include "zorl/log.hpp"

namespace gaitd::sound {
namespace {

using namespace testing_peer;
using zorl::log::Capture;
using zorl::log::Level;

constexpr std::string_view NO_BANK =
    "no voice bank — sounds are skipped (run `sounds ensure-bank`)";

class Player : public ::testing::Test {
 protected:
  std::filesystem::path clip(std::string_view name) { return bank_.write(name, "clip"); }
  // Each part is filled with its own letter, so the recorded input shows which parts were played
  // and in what order. At 8000 Hz, 16-bit mono is 16,000 bytes a second: the loop's 1600 bytes
  // last 100 ms and the end's 400 last 25 ms.
  void ride_files(std::uint32_t rate, std::size_t start_bytes) {
    bank_.write("wheee/wheee_start_A.wav", wav(rate, std::string(start_bytes, 'S')));
    bank_.write("wheee/wheee_loop_A.wav", wav(rate, std::string(1600, 'L')));
    bank_.write("wheee/wheee_end_A.wav", wav(rate, std::string(400, 'E')));
  }
  // Released actions, as the loop sends them, until the ride's aplay is reaped.
  void release_until_idle() {
    // The repeated call is what moves the player on: it notices the ended child and frees the
    // device. A failed assertion here returns from this helper only, not from the test that called
    // it.
    ASSERT_TRUE(eventually([&] {
      player_.play_wheee_ride(HoldState::Stale);
      return player_.owner() == DeviceOwner::free;
    }));
  }

  // Declared before the player, so PATH already leads to the fake when the player is built, and is
  // put back only after the player is destroyed.
  FakeAplay aplay_;
  ::testing::TempFolder bank_{"bank"};
  AplayPlayer player_{bank_.path(), DEVICE};
};

TEST_F(Player, PlaysOnlyFilesWithTheWavExtension) {
  const auto a = clip("greet/a.wav");
  clip("greet/b.WAV");
  clip("greet/c.wav.bak");
  player_.play_clip("greet", false);
  // The clip may already be over by now, so a recorded run counts as proof that it started too.
  EXPECT_TRUE(player_.clip_playing() || !aplay_.runs().empty());
  ASSERT_TRUE(eventually([&] { return !player_.clip_playing(); }));
  const auto runs = aplay_.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The fake records its arguments without the program name. Only a.wav qualifies: the match is
  // case-sensitive and looks at the last extension, which is .bak for c.wav.bak.
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{"-q", "-D", DEVICE, a.string()}));
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
}

TEST_F(Player, ASecondClipCutsTheFirst) {
  clip("peck/a.wav");
  // The fake sleeps for 30 s instead of ending, so the first run is still alive when the second
  // call comes and disappears early only by being cut.
  aplay_.linger("30");
  player_.play_clip("peck", false);
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 1; }));
  player_.play_clip("peck", false);
  EXPECT_TRUE(player_.clip_playing());
  // A killed but unreaped child still answers signal 0, so this proves that the first run was
  // reaped as well as killed.
  EXPECT_TRUE(eventually([&] { return gone(aplay_.runs()[0].pid); }));
}

TEST_F(Player, AFinishedClipIsReapedWithoutWaitingForTheNextSound) {
  clip("coo/a.wav");
  player_.play_clip("coo", false);
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return gone(aplay_.runs()[0].pid); }));
  // The launcher marks the job ended just after reaping it.
  EXPECT_TRUE(eventually([&] { return !player_.clip_playing(); }));
}

// The children of the calling thread, as the kernel lists them.
std::string children_of_this_thread() {
  // Linux keeps this list per thread, under the thread that forked the child, so children started
  // by another thread of the process do not appear in it.
  return ::testing::file_text("/proc/self/task/" + std::to_string(::gettid()) + "/children");
}

TEST_F(Player, TheCallingThreadNeitherStartsNorWaitsForAChild) {
  clip("peck/a.wav");
  aplay_.linger("30");
  for (int i = 0; i < 3; ++i) player_.play_clip("peck", false);
  ASSERT_TRUE(eventually([&] { return !aplay_.runs().empty(); }));
  // A run has been recorded by now, so an empty list means that the launch was made elsewhere, not
  // that nothing was launched.
  EXPECT_EQ(children_of_this_thread(), "");
  EXPECT_TRUE(player_.clip_playing());
}

TEST(PlayerChildren, StartCleanWhateverTheControlThreadRunsWith) {
  FakeAplay aplay;
  ::testing::TempFolder bank("bank");
  bank.write("greet/a.wav", "clip");
  bank.write(".seed", "1234");
  // The control thread's own policy where this process may have it.
  const int policy = ::testing::careless_policies().back();
  ASSERT_TRUE(::testing::as_a_careless_parent(policy, [&] {
    // Built inside the callback, so that the player's construction and both of its launches happen
    // under the careless settings.
    AplayPlayer player(bank.path(), DEVICE);
    player.play_clip("greet", true);
    ASSERT_TRUE(player.spawn_theremin_voice());
    ASSERT_TRUE(eventually([&] { return aplay.runs().size() == 2; }));
  }));
  const auto runs = aplay.runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    // No signal is blocked or ignored, and the last line is the scheduling policy, where 0 is
    // SCHED_OTHER: nothing of the parent's settings reached the child.
    EXPECT_EQ(run.status, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n0\n");
  }
}

TEST_F(Player, AMissingBankOrEmptyTagWarnsOnceForThePlayersLife) {
  Capture log(Level::debug);
  // The tag's folder exists but is empty; "greet" and "alarm" below have no folder at all. All
  // three cases share one warning.
  std::filesystem::create_directories(bank_ / "coo");
  player_.play_clip("coo", false);
  player_.play_clip("greet", false);
  player_.play_clip("alarm", true);
  AplayPlayer missing(bank_ / "missing", DEVICE);
  missing.play_clip("greet", false);
  missing.load_voice_seed();
  const auto warnings = log.with_message(NO_BANK);
  // One warning per player: three silent clips on the first, a clip and a seed lookup on the
  // second.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].level, Level::warn);
  EXPECT_EQ(warnings[0].target, "gaitd::sound");
  EXPECT_EQ(warnings[0].field("bank"), bank_.path().string());
  EXPECT_EQ(warnings[1].field("bank"), (bank_ / "missing").string());
  EXPECT_TRUE(aplay_.runs().empty());
}

TEST_F(Player, AWaitedClipThatDoesNotEndIsKilledAfterItsDeadline) {
  Capture log(Level::debug);
  clip("alarm/a.wav");
  aplay_.linger("5");
  const auto begun = std::chrono::steady_clock::now();
  player_.play_clip("alarm", true);
  const auto waited = std::chrono::steady_clock::now() - begun;
  // Killed, not waited out: well short of the clip's 5 s, not before 1.5 s.
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(5));
  const auto warning = log.with_message("aplay did not finish in time; going on without it");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0].level, Level::warn);
  EXPECT_EQ(warning[0].field("timeout"), "1.5s");
  // Checked without polling: a waited call returns only after the killed child has been reaped.
  EXPECT_TRUE(gone(aplay_.runs().at(0).pid));
  EXPECT_FALSE(player_.clip_playing());
}

TEST_F(Player, AnAplayThatCannotStartIsADebugLine) {
  Capture log(Level::debug);
  clip("greet/a.wav");
  ride_files(8000, 800);
  aplay_.remove();
  player_.play_clip("greet", false);
  ASSERT_TRUE(eventually([&] { return !player_.clip_playing(); }));
  const auto clip_failed = log.with_message("aplay failed");
  ASSERT_EQ(clip_failed.size(), 1u);
  EXPECT_EQ(clip_failed[0].level, Level::debug);
  EXPECT_EQ(clip_failed[0].field("tag"), "greet");
  // Counts afresh at each call, so the polls below see failures logged in the meantime.
  const auto ride_failures = [&] { return log.with_message("aplay failed; no wheee").size(); };
  player_.play_wheee_ride(HoldState::Fresh);
  ASSERT_TRUE(eventually([&] { return ride_failures() == 1; }));
  // The device is free again once the failure is marked, so one of the next
  // held actions (the loop sends one a tick) tries again.
  ASSERT_TRUE(eventually([&] {
    player_.play_wheee_ride(HoldState::Fresh);
    // At least two rather than exactly two, since a further attempt can start and fail between two
    // checks.
    return ride_failures() >= 2;
  }));
  // The failure is logged before the job is marked, so the device frees a moment later.
  EXPECT_TRUE(eventually([&] {
    // Frees the device without asking for a sound; another Fresh action here would start a new
    // attempt and take the device again.
    player_.reap_player();
    return player_.owner() == DeviceOwner::free;
  }));
}

TEST_F(Player, WhileAVoiceHoldsThePcmClipsAndRidesWait) {
  Capture log(Level::debug);
  clip("chirp/a.wav");
  ride_files(8000, 800);
  // Only the ownership is set, no voice runs, so whatever the fake records comes from the calls
  // below.
  player_.set_owner(DeviceOwner::theremin);
  player_.play_clip("chirp", false);
  player_.play_wheee_ride(HoldState::Fresh);
  // Off cancels a ride, but must leave a device that the theremin owns alone.
  player_.play_wheee_ride(HoldState::Off);
  const auto skipped = log.with_message("sound skipped: the wheee ride has the PCM");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].level, Level::debug);
  EXPECT_EQ(skipped[0].field("tag"), "chirp");
  EXPECT_EQ(player_.owner(), DeviceOwner::theremin);
  // A waited clip takes the PCM all the same.
  player_.play_clip("chirp", true);
  // The waited clip has ended when the call returns, so the device is free rather than back with
  // the theremin.
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
  // Just the waited clip ran; the skipped one was dropped, not queued for later.
  EXPECT_EQ(aplay_.runs().size(), 1u);
}

TEST_F(Player, ARideHeldPlaysStartLoopPassesAndEnd) {
  ride_files(8000, 800);
  for (int i = 0; i < 6; ++i) {
    player_.play_wheee_ride(HoldState::Fresh);
    EXPECT_EQ(player_.owner(), DeviceOwner::ride);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  player_.play_wheee_ride(HoldState::Stale);
  // A release does not free the device yet, because the end part still has to play.
  EXPECT_EQ(player_.owner(), DeviceOwner::releasing);
  release_until_idle();
  const auto runs = aplay_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::string>{"-q", "-D", DEVICE, "-t", "raw", "-f", "S16_LE", "-c", "1",
                                      "-r", "8000", "--buffer-time=120000"}));
  const std::string& heard = runs[0].input;
  // The number of passes depends on timing, so it is worked out from the length: 5,200 bytes less
  // 800 and 400 leave 4,000, which is 2 passes after rounding down. A pass cut short, as in that
  // example, then fails the exact comparison below.
  const std::size_t loops = (heard.size() - 800 - 400) / 1600;
  EXPECT_GE(loops, 1u);
  EXPECT_EQ(heard, std::string(800, 'S') + std::string(loops * 1600, 'L') + std::string(400, 'E'));
}

TEST_F(Player, AReleaseDuringTheStartPartPlaysNoLoopPass) {
  // Two seconds of start part at 8 kHz, paced: the release comes well within it.
  ride_files(8000, 32000);
  player_.play_wheee_ride(HoldState::Fresh);
  player_.play_wheee_ride(HoldState::Stale);
  release_until_idle();
  const auto runs = aplay_.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The start part is still heard in full: a release skips the loop but cuts nothing off.
  EXPECT_EQ(runs[0].input, std::string(32000, 'S') + std::string(400, 'E'));
}

TEST_F(Player, ACancelKillsTheRideAtOnce) {
  ride_files(8000, 32000);
  player_.play_wheee_ride(HoldState::Fresh);
  // Waits until the run is recorded, as its pid is needed after the cancel.
  ASSERT_TRUE(eventually([&] { return aplay_.runs().size() == 1; }));
  player_.play_wheee_ride(HoldState::Off);
  // The device is free as soon as the call returns, though the child may be reaped a little later.
  EXPECT_EQ(player_.owner(), DeviceOwner::free);
  EXPECT_TRUE(eventually([&] { return gone(aplay_.runs()[0].pid); }));
}

TEST_F(Player, ARideWhoseAplayDiesEndsQuietly) {
  ride_files(8000, 32000);
  aplay_.fail();
  player_.play_wheee_ride(HoldState::Fresh);
  // The writer meets a closed pipe: an error for it, not the end of the daemon.
  release_until_idle();
  // A second ride must start a new child, so one failure does not put rides out of use. The fake
  // records a run before it exits, so both are counted.
  player_.play_wheee_ride(HoldState::Fresh);
  release_until_idle();
  EXPECT_EQ(aplay_.runs().size(), 2u);
}

TEST_F(Player, AMalformedRideFallsBackToOneClip) {
  ride_files(8000, 800);
  // The data chunk comes ahead of the fmt chunk that describes it. The loop and end files are
  // still good, but one bad part rules out the whole ride.
  bank_.write("wheee/wheee_start_A.wav", riff(chunk("data", "xy") + chunk("fmt ", fmt_body(8000))));
  player_.play_wheee_ride(HoldState::Fresh);
  EXPECT_EQ(player_.owner(), DeviceOwner::ride);
  release_until_idle();
  const auto runs = aplay_.runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].argv.size(), 4u);
  // Four arguments mean a plain file instead of a raw stream. Which file is picked is left open,
  // so only its folder is checked.
  EXPECT_EQ(std::filesystem::path(runs[0].argv[3]).parent_path(), bank_ / "wheee");
}

struct SeedCase {
  const char* file;  // nullptr: no seed file
  std::uint32_t seed;
};

TEST(PlayerVoice, ComesFromTheBankSeedOrElseTheDeviceIdentity) {
  // The first four bytes of the digest, read big-endian.
  constexpr std::uint32_t IDENTITY_ABC = 0xba7816bf;  // SHA-256 of "abc"
  ::setenv("ZORL_IDENTITY", "abc", 1);
  // Whitespace around the whole text is ignored, Unicode spaces included, and a colon ends the
  // number: " 1234:xyz\n" gives 1234. A space before the colon spoils it, as in "1234 :x".
  // 4294967296 is one past the 32-bit range and falls back to the identity instead of wrapping to
  // 0.
  const std::vector<SeedCase> cases = {
      {" 1234:xyz\n", 1234},
      {"+7", 7},
      {"4294967295", 4294967295},
      {"\u00a0"
       "42\u3000",
       42},
      {"1234 :x", IDENTITY_ABC},
      {"4294967296", IDENTITY_ABC},
      {"-1", IDENTITY_ABC},
      {"12 34", IDENTITY_ABC},
      {"", IDENTITY_ABC},
      {"+", IDENTITY_ABC},
      {"\xff"
       "1",
       IDENTITY_ABC},
      {nullptr, IDENTITY_ABC},
  };
  for (const auto& c : cases) {
    ::testing::TempFolder bank("seed");
    // An empty file and no file are separate cases; both end at the identity.
    if (c.file) bank.write(".seed", c.file);
    AplayPlayer player(bank.path(), DEVICE);
    const auto voice = player.load_voice_seed();
    ASSERT_TRUE(voice) << (c.file ? c.file : "(none)");
    EXPECT_EQ(voice->seed, c.seed) << (c.file ? c.file : "(none)");
    // Read once: a changed file is not seen again.
    bank.write(".seed", "99");
    EXPECT_EQ(player.load_voice_seed()->seed, c.seed);
  }
  ::unsetenv("ZORL_IDENTITY");
}

TEST(PlayerVoice, IsNoneWithoutASeedOrAnIdentity) {
  ::unsetenv("ZORL_IDENTITY");
  ::testing::TempFolder bank("seed");
  // With the variable unset and both identity paths naming files that do not exist, no source for
  // a seed is left.
  AplayPlayer player(bank.path(), DEVICE, {bank / "no-serial", bank / "no-machine-id"});
  EXPECT_FALSE(player.load_voice_seed());
  bank.write(".seed", "1234");
  // The lack of a seed is remembered as well: a seed file written after the first lookup is not
  // read by this player.
  EXPECT_FALSE(player.load_voice_seed());
}

}  // namespace
}  // namespace gaitd::sound
