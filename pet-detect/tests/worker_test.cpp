/*
 * Exercises the recorder worker against a fake `arecord` script, so each test decides what the
 * microphone delivers. The restart tests call `worker_main` on the test's own thread through
 * `run_until`, with waits that take no time, and read the outcome from the recorded waits and the
 * captured log. The clap test goes through `spawn_worker` instead and polls the handle, since the
 * work then happens on another thread.
 */
#include "pet_detect/worker.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "testing/fake_program.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace pet_detect {
namespace {

using namespace std::chrono_literals;

std::filesystem::path quiet_model(const ::testing::TempFolder& folder) {
  auto made = ::testing::make_pet_model(folder.path(), "pet.onnx", 0.0f);
  EXPECT_TRUE(made) << made.error().text;
  return *made;
}

// Runs the worker on this thread with waits that return at once, stopping it
// after `pauses` restart waits; returns the waits it asked for.
std::vector<std::chrono::milliseconds> run_until(const ::testing::TempFolder& folder,
                                                 std::size_t pauses) {
  auto detector = Detector::create(quiet_model(folder), kWorkerHop, 0.95f, 0.85f);
  EXPECT_TRUE(detector);
  // An atomic cannot be copied, so the links refer to this very flag, and the pause callback below
  // can end the loop.
  std::atomic<bool> stop{false};
  Channel<PetEvent> petting;
  Channel<SoundClass> ambient;
  std::vector<std::chrono::milliseconds> waits;
  const WorkerLinks links{.device = "hw:test",
                          .stop = stop,
                          .petting = petting,
                          .ambient = ambient,
                          .pause = [&](std::chrono::milliseconds delay) {
                            waits.push_back(delay);
                            // Stopping from inside the wait makes the count exact: with `pauses`
                            // at 9, the ninth wait is recorded and the worker must then return
                            // without asking for a tenth.
                            if (waits.size() == pauses) stop = true;
                            return true;
                          }};
  worker_main(*detector, links);
  return waits;
}

// The delay is 250 ms doubled for each failure after the first. The eighth would be 32 s and is
// cut to 30 s; 40 failures check that the cap holds far beyond that.
TEST(RestartDelay, DoublesFromAQuarterSecondUpToThirty) {
  const std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> table = {
      {1, 250ms}, {2, 500ms}, {3, 1s}, {4, 2s}, {5, 4s}, {6, 8s}, {7, 16s}, {8, 30s}, {40, 30s}};
  for (const auto& [failures, delay] : table) EXPECT_EQ(restart_delay(failures), delay) << failures;
}

TEST(Worker, ARecorderThatFailsAtOnceBacksOffAndSaysSoOnce) {
  ::testing::TempFolder folder;
  ::testing::fake_program(folder, "arecord", "exit 1");
  // Must exist before the worker runs, as the checks below read what was logged during the run.
  zorl::log::Capture capture;
  const auto waits = run_until(folder, 9);
  EXPECT_EQ(waits,
            (std::vector<std::chrono::milliseconds>{250ms, 500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s}));
  const auto quiet =
      capture.with_message("pet worker: the mic will not stay up — retrying quietly from here");
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0].field("device"), "hw:test");
  // 4 s is the fifth wait, the last one whose restart is logged as a warning; from the sixth on
  // (index 5, 8 s) restarts drop to debug.
  EXPECT_EQ(quiet[0].field("backoff"), "4s");
  const auto restarts = capture.with_message("pet worker: restarting arecord");
  ASSERT_EQ(restarts.size(), 9u);
  for (std::size_t i = 0; i < restarts.size(); ++i) {
    EXPECT_EQ(restarts[i].target, "pet_detect::worker");
    EXPECT_EQ(restarts[i].field("error"), "arecord stdout closed (EOF)");
    EXPECT_EQ(restarts[i].level, i < 5 ? zorl::log::Level::warn : zorl::log::Level::debug) << i;
  }
}

// Three bytes cannot be whole 16-bit samples. The sleep keeps stdout open, so the error comes from
// the odd count and not from end of file.
TEST(Worker, AnOddChunkRestartsTheRecorder) {
  ::testing::TempFolder folder;
  ::testing::fake_program(folder, "arecord", "printf abc; exec sleep 5");
  zorl::log::Capture capture;
  run_until(folder, 1);
  const auto restarts = capture.with_message("pet worker: restarting arecord");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].field("error"), "odd byte count from arecord");
}

TEST(Worker, AClapOnTheMicrophoneReachesTheAmbientChannel) {
  ::testing::TempFolder folder;
  // 10 quiet blocks, 2 loud ones, 40 quiet: one clap.
  std::string pcm(52 * 512 * 2, '\0');
  // Samples are little-endian 16-bit, so 0x40 in the high byte gives 0x4000 = 16384, half of full
  // scale. The range covers samples 5120 to 6143, blocks 10 and 11.
  for (std::size_t i = 10 * 512; i < 12 * 512; ++i) pcm[2 * i + 1] = 0x40;
  const auto clip = folder.write("clap.raw", pcm);
  ::testing::fake_program(
      folder, "arecord",
      "echo \"$@\" > " + (folder / "args").string() + "; cat " + clip.string() + "; exec sleep 30");
  auto handle = spawn_worker({"plughw:mic,0", quiet_model(folder), 0.95f, 0.85f});
  ASSERT_TRUE(handle) << handle.error().text;
  std::optional<SoundClass> heard;
  // Polls for up to 500 × 20 ms = 10 s but leaves as soon as a sound arrives, so only a failing
  // run takes the full time.
  for (int i = 0; i < 500 && !heard; ++i) {
    heard = (*handle)->try_ambient();
    if (!heard) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(heard, SoundClass::Noise);
  EXPECT_EQ((*handle)->try_petting(), std::nullopt);
  // The script writes its arguments before it plays the clip, so the file is complete once the
  // clap has been heard.
  EXPECT_EQ(::testing::file_text(folder / "args"),
            "-D plughw:mic,0 -f S16_LE -r 16000 -c 1 -t raw\n");
  handle->reset();  // stops and joins the worker, killing the recorder
}

TEST(Worker, NoThreadWithoutAModel) {
  ::testing::TempFolder folder;
  auto handle = spawn_worker({"default", folder / "none.onnx", 0.95f, 0.85f});
  // Has to be an ASSERT: reading `error()` below is valid only when no handle was returned.
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().text,
            "File at `" + (folder / "none.onnx").string() + "` does not exist");
}

}  // namespace
}  // namespace pet_detect
