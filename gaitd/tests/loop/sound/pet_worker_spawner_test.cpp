/*
 * Checks that the spawner turns its thresholds and a model file into a working detector, or into
 * an error. A fake arecord supplies the sound, so no microphone is needed, and the detector is
 * polled for its first event.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gaitd/sound/pet_detector.hpp"
#include "testing/fake_program.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::sound {
namespace {

using namespace std::chrono_literals;

// The first petting event within a few seconds of loud audio, if any.
std::optional<pet_detect::PettingEvent> first_petting(pet_detect::PetDetector& detector) {
  // At 20 ms a try, 150 tries bound the wait to about 3 s; a case that expects no event takes all
  // of it.
  for (int i = 0; i < 150; ++i) {
    if (auto event = detector.try_petting()) return event;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

TEST(PetWorkerSpawner, TheEnterThresholdReachesTheDetector) {
  ::testing::TempFolder folder;
  // Two seconds of a loud square wave, then the recorder just stays open.
  std::string pcm;
  // The length of 2 is needed because the first byte is zero: without it each string would be
  // empty.
  for (int i = 0; i < 32000; ++i)
    pcm += (i / 8) % 2 ? std::string("\x00\x40", 2) : std::string("\x00\xc0", 2);
  const auto clip = folder.write("loud.raw", pcm);
  ::testing::fake_program(folder, "arecord", "cat " + clip.string() + "; exec sleep 30");
  auto model = ::testing::make_pet_model(folder.path(), "pet.onnx", 0.9f);
  ASSERT_TRUE(model) << model.error().text;

  // The model is made with 0.9, which lies between the two enter thresholds: 0.6 is reached, 0.95
  // is not.
  const std::vector<std::pair<float, std::optional<pet_detect::PettingEvent>>> table = {
      {0.6f, pet_detect::PettingEvent::started}, {0.95f, std::nullopt}};
  for (const auto& [enter, expected] : table) {
    auto detector = pet_worker_spawner(enter, 0.5f)("default", *model);
    ASSERT_TRUE(detector) << detector.error().text;
    EXPECT_EQ(first_petting(**detector), expected) << "enter " << enter;
  }
}

TEST(PetWorkerSpawner, AModelThatDoesNotLoadIsAFailure) {
  ::testing::TempFolder folder;
  auto detector = pet_worker_spawner(0.95f, 0.85f)("default", folder.write("pet.onnx", "model"));
  ASSERT_FALSE(detector);
  EXPECT_FALSE(detector.error().text.empty());
}

}  // namespace
}  // namespace gaitd::sound
