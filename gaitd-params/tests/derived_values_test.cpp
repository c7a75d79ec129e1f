// The values the daemon derives from the records, and the pad lookups.
#include <gtest/gtest.h>

#include <chrono>

#include "gaitd_params/none_value.hpp"
#include "gaitd_params/params.hpp"
#include "param_file.hpp"

namespace gaitd_params {
namespace {

// A comma anywhere in the device name means that it is left alone, even when nothing follows it,
// as in "hw:1,". Without one, ",0" is appended, which turns an empty name into ",0".
TEST(AudioParams, CaptureDeviceNamesSubdeviceZeroUnlessOneIsGiven) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plughw:aic3104", "plughw:aic3104,0"},
      {"hw:1,0", "hw:1,0"},
      {"hw:1,", "hw:1,"},
      {"", ",0"},
  };
  for (const auto& [device, capture] : cases) {
    AudioParams audio;
    audio.device = device;
    EXPECT_EQ(audio.pcm_device(), capture) << device;
  }
  EXPECT_EQ(AudioParams::defaults().pcm_device(), "plughw:aic3104,0");
}

// There are three outcomes: an unset key gives the built-in path, the word none gives no model,
// and any other text is used as it stands. The empty string and " none" with its leading space
// fall in the last group.
TEST(AudioParams, PetModelPath) {
  using Path = std::optional<std::filesystem::path>;
  const std::pair<Path, Path> cases[] = {
      {std::nullopt, "/opt/robot/daemon/current/models/pet_detect.onnx"},
      {"none", std::nullopt},
      {"None", std::nullopt},
      {"NONE", std::nullopt},
      {"", std::filesystem::path("")},
      {"models/mine.onnx", "models/mine.onnx"},
      {"none.onnx", "none.onnx"},
      {" none", " none"},
  };
  for (const auto& [pet_model, expected] : cases) {
    AudioParams audio;
    audio.pet_model = pet_model;
    EXPECT_EQ(audio.pet_model_path(), expected) << pet_model.value_or("(unset)");
  }
}

TEST(NoneValue, OnlyNoneInAnyLetterCase) {
  for (std::string_view yes : {"none", "None", "NONE", "nOnE"})
    EXPECT_TRUE(is_none_value(yes)) << yes;
  // The whole text has to match: there is no trimming, and neither a prefix nor a longer word
  // counts.
  for (std::string_view no : {"", "non", "nones", " none", "none ", "none.onnx", "n0ne"})
    EXPECT_FALSE(is_none_value(no)) << no;
}

// The tracker owns these values, so a changed default there has to show up here too. The last
// comparison also ties the 250 ms hold to the tracker's own hold.
TEST(ThereminParams, DefaultsComeFromTheHandTracker) {
  const ThereminParams theremin = ThereminParams::defaults();
  const kinematics::HandSettings tracker = kinematics::HandSettings::defaults();
  EXPECT_EQ(theremin.statuses, tracker.statuses);
  EXPECT_EQ(theremin.near_m, tracker.near_m);
  EXPECT_EQ(theremin.far_m, tracker.far_m);
  EXPECT_EQ(theremin.min_zones, tracker.min_zones);
  EXPECT_EQ(theremin.hold_ms, 250u);
  EXPECT_EQ(theremin.hand_settings(), tracker);
}

TEST(ThereminParams, HandSettingsCopyTheTrackerKeysAndTurnHoldIntoADuration) {
  using namespace std::chrono;
  // 1500 ms is one second plus 500,000,000 ns. The largest count would overflow the duration, so
  // the conversion stops at its maximum instead of wrapping.
  const std::pair<std::uint64_t, zorl::Duration> holds[] = {
      {0, zorl::Duration::zero()},
      {250, milliseconds(250)},
      {1500, seconds(1) + nanoseconds(500'000'000)},
      {UINT64_MAX, zorl::Duration::max()},
  };
  for (const auto& [hold_ms, hold] : holds) {
    ThereminParams theremin;
    theremin.hold_ms = hold_ms;
    EXPECT_EQ(theremin.hand_settings().hold, hold) << hold_ms;
  }

  // Nothing is sorted, clamped or made unique on the way: the repeated 5, a near_m above far_m and
  // a min_zones of 0 all arrive as written.
  testing::ParamDir dir;
  auto params =
      dir.load_text("[theremin]\nstatuses = [5, 5, 9]\nnear_m = 0.8\nfar_m = 0.2\nmin_zones = 0\n");
  ASSERT_TRUE(params.has_value()) << params.error().text();
  const kinematics::HandSettings settings = params->theremin.hand_settings();
  EXPECT_EQ(settings.statuses, (std::vector<std::uint8_t>{5, 5, 9}));
  EXPECT_EQ(settings.near_m, 0.8);
  EXPECT_EQ(settings.far_m, 0.2);
  EXPECT_EQ(settings.min_zones, 0u);
}

TEST(PadParams, DefaultBindingsAndLookups) {
  testing::ParamDir dir;
  auto params = dir.load_text("");
  ASSERT_TRUE(params.has_value());
  const PadParams& pad = params->pad;
  // Lookup is case-sensitive, so "A" finds nothing, and a name outside the five buttons gives
  // nullopt rather than an error.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"a", "ground_pick"},        {"x", "roulade"},
      {"lb", "kick_left"},         {"rb", "kick_right"},
      {"dpad_down", "sit_toggle"}, {"A", std::nullopt},
      {"dpad_up", std::nullopt},   {"y", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [button, skill] : cases)
    EXPECT_EQ(pad.skill_for_button(button), skill) << button;
  EXPECT_EQ(PadParams::button_names_text(), "a, x, lb, rb, dpad_down");

  auto only_x = dir.load_text("[pad]\nx = \"wave\"\n");
  ASSERT_TRUE(only_x.has_value());
  // A section that names one button leaves the other four at their defaults.
  PadParams expected;
  expected.x = "wave";
  EXPECT_EQ(only_x->pad, expected);
  EXPECT_EQ(only_x->pad.skill_for_button("x"), "wave");
}

}  // namespace
}  // namespace gaitd_params
