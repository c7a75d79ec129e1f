/*
 * Checks what LoopSound::start() builds from given settings: which makers run, what arguments they
 * get, what is logged and which services are left in place. Each start-up test edits the output of
 * all_features(), or the Services that answer the makers, then starts a LoopSound and reads the
 * records. The log capture is created before start(), since the messages looked for are written
 * during it. A table at the end covers preferred_score(), which turns the score text into an
 * optional byte.
 */
#include "gaitd/loop/sound/loop_sound.hpp"

#include <gtest/gtest.h>

#include "loop_sound_rig.hpp"

namespace gaitd::control::sound_rig {
namespace {

// The chorale's 200.0 Hz and seed 77 are those of the fake player's voice, so the player has to be
// asked before the chorale is made. The score "+2" arrives as 2.
TEST(LoopSoundStartup, EveryFeatureComesUpFromItsSettings) {
  testing::TempFolder folder;
  Services services;
  services.score_env = "+2";
  zorl::log::Capture capture;
  LoopSound sound(services.makers(), 20ms);
  sound.start(all_features(folder));

  EXPECT_EQ(services.player->device, "plughw:test");
  EXPECT_EQ(services.player->bank, folder / "bank");
  // The capture name is the playback device with ",0" added.
  EXPECT_EQ(services.detector->capture, "plughw:test,0");
  EXPECT_EQ(services.detector->model, folder / "pet.onnx");
  EXPECT_EQ(services.theremin->socket, folder / "tof.sock");
  EXPECT_EQ(services.theremin->settings, gaitd_params::ThereminParams{}.hand_settings());
  EXPECT_TRUE(services.theremin->switched.empty()) << "the theremin starts off";
  EXPECT_EQ(services.chorale->voice_hz, 200.0);
  EXPECT_EQ(services.chorale->seed, 77u);
  EXPECT_EQ(services.chorale->score, std::optional<std::uint8_t>(2));
  EXPECT_TRUE(services.chorale->listening_calls.empty()) << "the chorale starts not listening";
  EXPECT_EQ(services.player->started,
            (std::vector<std::pair<std::string, bool>>{{"greet", false}}));

  const auto listening = capture.with_message("petting detection listening");
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_EQ(listening[0].level, zorl::log::Level::warn);
  EXPECT_EQ(listening[0].field("model"), (folder / "pet.onnx").string());
  EXPECT_EQ(capture.with_message("chorale: this robot will sing with others").size(), 1u);
  EXPECT_TRUE(sound.has_player() && sound.has_detector() && sound.has_theremin() &&
              sound.has_chorale());
}

TEST(LoopSoundStartup, AudioOffMeansNoSoundAtAllAndTagsStayPending) {
  testing::TempFolder folder;
  Services services;
  zorl::ManualClock clock;
  Intents intents{clock};
  zorl::log::Capture capture;
  gaitd_params::Params params = all_features(folder);
  params.audio.enabled = false;
  LoopSound sound(services.makers(), 20ms);
  sound.start(params);
  intents.request_sound(static_cast<std::uint8_t>(rpc::SoundTag::coo), std::nullopt);
  // With audio off this call leaves the tag alone, so its bit is still set below.
  sound.requests(intents, {});

  EXPECT_EQ(services.made, 0) << "no player, detector, theremin or chorale";
  EXPECT_FALSE(sound.has_player());
  EXPECT_TRUE(messages_of_this_module(capture).empty());
  EXPECT_NE(intents.sound_bits.load(), 0u) << "requested tags are never taken";
}

// A detector needs both an existing file and a worker that starts. A missing file is passed over
// without a log line, while a failing worker is logged with its error.
TEST(LoopSoundStartup, PettingDetectionNeedsAModelFileAndAWorker) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> model;  // relative to the folder, or "none"
    std::optional<std::string> worker_error;
    bool detector;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"model switched off", std::filesystem::path("none"), std::nullopt, false, {}},
      {"no file at the path", std::filesystem::path("missing.onnx"), std::nullopt, false, {}},
      {"worker fails",
       std::filesystem::path("pet.onnx"),
       "ONNX Runtime will not load",
       false,
       {"petting detection unavailable"}},
      {"worker starts",
       std::filesystem::path("pet.onnx"),
       std::nullopt,
       true,
       {"petting detection listening"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    Services services;
    services.worker_error = c.worker_error;
    gaitd_params::Params params = all_features(folder);
    // "none" goes in as it is, as joining it to the folder would turn it into an ordinary path.
    params.audio.pet_model = *c.model == "none" ? *c.model : folder.path() / *c.model;
    zorl::log::Capture capture;
    LoopSound sound(services.makers(), 20ms);
    sound.start(params);
    EXPECT_EQ(sound.has_detector(), c.detector);
    std::vector<std::string> logged;
    for (const auto& message : messages_of_this_module(capture)) {
      // The chorale message is logged in these runs as well and is filtered out here.
      if (message.starts_with("petting")) logged.push_back(message);
    }
    EXPECT_EQ(logged, c.logged);
    if (c.worker_error) {
      EXPECT_EQ(capture.with_message("petting detection unavailable")[0].field("error"),
                *c.worker_error);
    }
  }
}

TEST(LoopSoundStartup, NoVoiceMeansNoChoraleAndNoGreetingWhenNotAsked) {
  testing::TempFolder folder;
  Services services;
  // Without a voice there is no pitch or seed to give the chorale, so it stays absent even though
  // the settings accept it.
  services.player->voice.reset();
  gaitd_params::Params params = all_features(folder);
  params.audio.greet = false;
  zorl::log::Capture capture;
  LoopSound sound(services.makers(), 20ms);
  sound.start(params);
  EXPECT_FALSE(sound.has_chorale());
  EXPECT_TRUE(capture.with_message("chorale: this robot will sing with others").empty());
  EXPECT_TRUE(services.player->started.empty());
}

// One leading plus is allowed, then digits alone up to 255. 256 and the twenty-digit number must
// be refused, not wrapped: 256 cut to a byte would be 0.
TEST(LoopSoundStartup, PreferredScoreIsADecimalByteWithAnOptionalPlus) {
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::uint8_t>>> cases =
      {
          {"+2", 2},
          {"2", 2},
          {"7", 7},
          {"0", 0},
          {"255", 255},
          {"007", 7},
          {"-1", std::nullopt},
          {"256", std::nullopt},
          {"seven", std::nullopt},
          {"", std::nullopt},
          {"+", std::nullopt},
          {"++2", std::nullopt},
          {"+-2", std::nullopt},
          {" 2", std::nullopt},
          {"2 ", std::nullopt},
          {"2.0", std::nullopt},
          {"99999999999999999999", std::nullopt},
          {std::nullopt, std::nullopt},
      };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(preferred_score(text), want) << (text ? *text : "(unset)");
  }
}

}  // namespace
}  // namespace gaitd::control::sound_rig
