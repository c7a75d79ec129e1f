/*
 * Checks the hysteresis on its own, then drives the detector with models that give a fixed score,
 * so the outcome depends only on sample counts, forcing and thresholds. The counters
 * windows_scored, next_end and buffered show which windows were scored, skipped or trimmed. The
 * model files are created in a temporary folder for each test.
 */
#include "pet_detect/detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"

namespace pet_detect {
namespace {

// A petting model whose score is `score` whatever it hears.
std::filesystem::path constant_model(const ::testing::TempFolder& folder, float score) {
  auto made = ::testing::make_pet_model(folder.path(), "pet.onnx", score);
  EXPECT_TRUE(made) << made.error().text;
  return *made;
}

// 0.7 starts petting, the following NaN and 0.5 leave it on, and 0.3 ends it. The last 0.59 is
// just under the enter threshold, so no second start follows.
TEST(PettingChange, HysteresisOverAScoreSequence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bool petting = false;
  std::vector<std::pair<PetEvent, float>> events;
  for (const float score : {0.5f, 0.7f, nan, 0.5f, 0.3f, nan, 0.59f}) {
    if (auto event = petting_change(petting, score, 0.6f, 0.4f)) {
      petting = *event == PetEvent::started;
      events.emplace_back(*event, score);
    }
  }
  EXPECT_EQ(events, (std::vector<std::pair<PetEvent, float>>{{PetEvent::started, 0.7f},
                                                             {PetEvent::ended, 0.3f}}));
  EXPECT_EQ(petting_change(false, 0.6f, 0.6f, 0.4f), PetEvent::started) << "enter is inclusive";
  EXPECT_EQ(petting_change(true, 0.4f, 0.6f, 0.4f), std::nullopt) << "exit is strict";
}

// The first call stops one sample short of a full window. The second brings the total to 40,000,
// which is 600 short of a seventh window.
TEST(Detector, AForcedCallScoresEveryDueWindow) {
  ::testing::TempFolder folder;
  auto detector = Detector::create(constant_model(folder, 0.0f), kWorkerHop, 0.6f, 0.4f);
  ASSERT_TRUE(detector) << detector.error().text;
  auto events = classify(*detector, std::vector<float>(16239, 0.1f), true);
  ASSERT_TRUE(events);
  EXPECT_EQ(detector->windows_scored(), 0u) << "no window before 16,240 samples";
  events = classify(*detector, std::vector<float>(40000 - 16239, 0.1f), true);
  ASSERT_TRUE(events) << events.error().text;
  EXPECT_TRUE(events->empty());
  // Windows ending at 16,240, 20,300, 24,360, 28,420, 32,480 and 36,540.
  EXPECT_EQ(detector->windows_scored(), 6u);
  EXPECT_EQ(detector->next_end(), 40600u);
}

// The model would score 1.0 and start petting at once if it ran, so the empty event lists also
// show that it did not. The buffer grows to 100, 20,100, 24,160 and 24,167 samples while next_end
// goes from 16,240 to 20,300 and then stays at 24,360.
TEST(Detector, UnforcedAndNotPettingNeverRunsTheModel) {
  ::testing::TempFolder folder;
  auto detector = Detector::create(constant_model(folder, 1.0f), kWorkerHop, 0.6f, 0.4f);
  ASSERT_TRUE(detector);
  for (const std::size_t chunk : {100u, 20000u, 4060u, 7u}) {
    auto events = classify(*detector, std::vector<float>(chunk, 0.5f), false);
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->empty());
    EXPECT_GT(detector->next_end(), detector->buffered());
  }
  EXPECT_EQ(detector->windows_scored(), 0u);
}

// The forced call scores one window and starts petting. The next 8,120 samples complete two more,
// at 20,300 and 24,360, which are scored without forcing because petting is on; 0.9 stays above
// the exit threshold.
TEST(Detector, PettingKeepsScoringUnforced) {
  ::testing::TempFolder folder;
  auto detector = Detector::create(constant_model(folder, 0.9f), kWorkerHop, 0.6f, 0.4f);
  ASSERT_TRUE(detector);
  auto events = classify(*detector, std::vector<float>(16240), true);
  ASSERT_TRUE(events);
  EXPECT_EQ(*events, std::vector<PetEvent>{PetEvent::started});
  ASSERT_TRUE(classify(*detector, std::vector<float>(8120), false));
  EXPECT_EQ(detector->windows_scored(), 3u);
  EXPECT_TRUE(detector->petting());
}

// 60,000 samples are still under the trim limit of 64,960, twice the 32,480 that are kept. The
// next 10,000 pass it, so 70,000 - 32,480 = 37,520 are dropped.
TEST(Detector, ALongBufferTrimsToTheNewestWindows) {
  ::testing::TempFolder folder;
  auto detector = Detector::create(constant_model(folder, 0.0f), kWorkerHop, 0.6f, 0.4f);
  ASSERT_TRUE(detector);
  ASSERT_TRUE(classify(*detector, std::vector<float>(60000), false));
  EXPECT_EQ(detector->next_end(), 60900u);
  ASSERT_TRUE(classify(*detector, std::vector<float>(10000), false));
  EXPECT_EQ(detector->buffered(), 32480u);
  // Untrimmed it would be 73,080; the 37,520 samples dropped move it back.
  EXPECT_EQ(detector->next_end(), 73080u - 37520u);
  EXPECT_GT(detector->next_end(), detector->buffered());
}

// The text for a missing file is fixed, while the one for a broken model comes from the runtime,
// so it only has to be non-empty.
TEST(Detector, ConstructionFailures) {
  ::testing::TempFolder folder;
  const auto missing = folder / "absent.onnx";
  auto none = Detector::create(missing, kWorkerHop, 0.6f, 0.4f);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "File at `" + missing.string() + "` does not exist");
  auto junk = Detector::create(folder.write("junk.onnx", "not a model"), kWorkerHop, 0.6f, 0.4f);
  ASSERT_FALSE(junk);
  EXPECT_FALSE(junk.error().text.empty());
}

// Creation succeeds because the output's size is checked only when a window is scored. The failure
// leaves the petting state alone.
TEST(Detector, AScoreOutputTooNarrowFailsTheCall) {
  ::testing::TempFolder folder;
  auto path = ::testing::make_pet_model(folder.path(), "narrow.onnx", 0.9f, 1);
  ASSERT_TRUE(path) << path.error().text;
  auto detector = Detector::create(*path, kWorkerHop, 0.6f, 0.4f);
  ASSERT_TRUE(detector);
  auto events = classify(*detector, std::vector<float>(16240), true);
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error().text, "the first output has fewer than 2 elements");
  EXPECT_EQ(detector->next_end(), 16240u + kWorkerHop) << "the failed window is passed";
  EXPECT_FALSE(detector->petting());
}

}  // namespace
}  // namespace pet_detect
