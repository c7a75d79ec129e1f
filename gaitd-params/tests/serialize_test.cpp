// Writing the record back: the table's shape, key order, what is left out,
// and that what is written reads back as the same record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <records/reader.hpp>

#include <algorithm>

#include "gaitd_params/known_keys.hpp"
#include "gaitd_params/serialize.hpp"
#include "param_file.hpp"

namespace gaitd_params {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ParamDir;

// Copies the keys out in stored order, so the matchers below check order and completeness
// together, and the result stays usable after the table it came from is gone.
std::vector<std::string> keys_of(const records::Node& table) {
  std::vector<std::string> keys;
  for (const auto& member : table.members) keys.push_back(member.key);
  return keys;
}

// Takes the first match. A missing key records a failure without stopping the test and yields an
// empty static node, so nested calls such as member(member(table, "media"), "quality") can carry
// on without a null check. Otherwise the reference points into the table passed in and must not
// outlive it.
const records::Node& member(const records::Node& table, std::string_view key) {
  for (const auto& m : table.members) {
    if (m.key == key) return m.value;
  }
  ADD_FAILURE() << "no member " << key;
  static const records::Node none;
  return none;
}

TEST(Serialize, DefaultRecordHasThirteenTablesUnderTheirFirstNames) {
  const records::Node table = to_table(Params::defaults());
  // ElementsAre fixes the order as well as the set. This is the record's own order: audio stands
  // sixth here, but tenth in the settings catalogue.
  EXPECT_THAT(keys_of(table), ElementsAre("bus", "control", "update_gate", "policy", "safety",
                                          "audio", "theremin", "head_imu", "chorale", "media",
                                          "zorl_detector", "pad", "pad_imu_head_control"));
  for (const auto& section : table.members)
    EXPECT_EQ(section.value.kind, records::Kind::object) << section.key;
}

TEST(Serialize, DefaultSectionsHoldTheirKeysInDeclaredOrder) {
  const records::Node table = to_table(Params::defaults());
  // Optional values without a default are missing from these lists. The lengths add up to
  // 3+4+3+9+15+6+7+1+1+3+3+5+2 = 62, the same number the last test in this file reaches by
  // subtraction.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"bus", {"protocol", "port", "fast_sync_read"}},
      {"control", {"hz", "cmd_alpha", "head_alpha", "publish_velocity_and_load"}},
      {"update_gate", {"min_achieved_hz", "stall_periods", "max_consecutive_errors"}},
      {"policy",
       {"custom_only", "enabled", "mode", "standing_gain_ratio", "gain", "standing_action_scale",
        "ground_pick_gain_ratio", "voltage_adapt", "nominal_voltage"}},
      {"safety",
       {"fall_gravity_z", "fall_debounce_ms", "deadman_ms", "gain_limp", "battery_empty_shutdown",
        "limp_fall", "limp_fall_tilt_z", "limp_fall_predict_z", "limp_fall_lookahead_ms",
        "limp_fall_debounce_ms", "limp_fall_still_rate", "limp_fall_still_ms", "limp_fall_max_ms",
        "limp_fall_pose_ms", "limp_fall_pose_gain"}},
      {"audio",
       {"enabled", "device", "bank", "greet", "pet_enter_threshold", "pet_exit_threshold"}},
      {"theremin", {"enabled", "socket", "near_m", "far_m", "min_zones", "statuses", "hold_ms"}},
      {"head_imu", {"enabled"}},
      {"chorale", {"accept"}},
      {"media", {"source", "quality", "congestion_control"}},
      {"zorl_detector", {"enabled", "hz", "threshold"}},
      {"pad", {"a", "x", "lb", "rb", "dpad_down"}},
      {"pad_imu_head_control", {"enabled", "gain"}},
  };
  for (const auto& [section, keys] : cases)
    EXPECT_THAT(keys_of(member(table, section)), ElementsAreArray(keys)) << section;
}

TEST(Serialize, ValuesAreWrittenAsTheirTomlKinds) {
  const records::Node table = to_table(Params::defaults());
  const auto& policy = member(table, "policy");
  EXPECT_EQ(member(policy, "mode").string, "walk");
  EXPECT_EQ(member(policy, "gain").kind, records::Kind::signed_integer);
  EXPECT_EQ(member(policy, "gain").signed_integer, 200);
  EXPECT_EQ(member(policy, "standing_action_scale").kind, records::Kind::floating);
  // An exact comparison is right here because the voltage has to arrive as the 64-bit 7.4. A value
  // that had passed through a 32-bit real would differ from the literal and fail.
  EXPECT_EQ(member(policy, "nominal_voltage").floating, 7.4);
  const auto& safety = member(table, "safety");
  EXPECT_EQ(member(safety, "gain_limp").kind, records::Kind::signed_integer);
  EXPECT_EQ(member(safety, "limp_fall_pose_gain").signed_integer, 160);
  EXPECT_EQ(member(safety, "limp_fall").kind, records::Kind::boolean);
  EXPECT_EQ(member(member(table, "bus"), "protocol").string, "dynamixel");
  EXPECT_EQ(member(member(table, "media"), "quality").string, "720p30");
  const auto& statuses = member(member(table, "theremin"), "statuses");
  ASSERT_EQ(statuses.kind, records::Kind::array);
  EXPECT_EQ(statuses.items.size(), 7u);

  // 32-bit reals are widened to the 64-bit real of the same value.
  const std::string text = to_toml(Params::defaults());
  // The long decimals are what 0.35f, 0.95f and 0.85f become once widened. The leading newline
  // ties the key to the start of a line; without it, "threshold" would also match inside
  // pet_enter_threshold.
  EXPECT_THAT(text, HasSubstr("\nthreshold = 0.3499999940395355\n"));
  EXPECT_THAT(text, HasSubstr("\npet_enter_threshold = 0.949999988079071\n"));
  EXPECT_THAT(text, HasSubstr("\npet_exit_threshold = 0.8500000238418579\n"));
  EXPECT_THAT(text, HasSubstr("[bus]\nprotocol = \"dynamixel\"\nport = \"/dev/ttyS2\"\n"
                              "fast_sync_read = true\n"));
  // Matching the whole block proves that no other key slips in between and that one blank line
  // parts a table from the next header.
  EXPECT_THAT(text, HasSubstr("[policy]\ncustom_only = false\nenabled = true\nmode = \"walk\"\n"
                              "standing_gain_ratio = 0.8\ngain = 200\nstanding_action_scale = 1.0\n"
                              "ground_pick_gain_ratio = 1.0\nvoltage_adapt = true\n"
                              "nominal_voltage = 7.4\n\n[safety]\n"));
  // The closing bracket in "detect]" and "imu_head]" matters: a bare "detect" would be found
  // inside the [zorl_detector] header, and a bare "imu_head" inside [pad_imu_head_control].
  for (std::string_view absent : {"feetech_calibration", "pet_detect", "pet_model", "bitrate",
                                  "intrinsics", "skill", "detect]", "imu_head]", "model"})
    EXPECT_THAT(text, Not(HasSubstr(absent))) << absent;
}

TEST(Serialize, SetOptionalValuesAreWrittenInTheirPlace) {
  Params params;
  params.bus.feetech_calibration = "/etc/robot/cal.toml";
  params.zorl_detector.model = "zorl.onnx";
  params.media.bitrate = 2000000;
  // The six figures follow declaration order, and the last braces leave distortion empty, which
  // keeps that key out of the table until it gets a value further down.
  params.media.intrinsics = CameraIntrinsics{1280, 720, 1809.5, 1809.5, 640.0, 360.0, {}};
  const records::Node table = to_table(params);
  // An optional key appears at its declared position, between protocol and port, and is not added
  // at the end.
  EXPECT_THAT(keys_of(member(table, "bus")),
              ElementsAre("protocol", "feetech_calibration", "port", "fast_sync_read"));
  EXPECT_THAT(keys_of(member(table, "zorl_detector")),
              ElementsAre("enabled", "model", "hz", "threshold"));
  EXPECT_THAT(keys_of(member(table, "media")),
              ElementsAre("source", "quality", "bitrate", "congestion_control", "intrinsics"));
  EXPECT_THAT(keys_of(member(member(table, "media"), "intrinsics")),
              ElementsAre("width", "height", "fx", "fy", "cx", "cy"));
  params.media.intrinsics->distortion = {0.1};
  // The temporary table lives until the end of the full expression, and keys_of returns copies, so
  // the nested references are still valid when they are read.
  EXPECT_THAT(keys_of(member(member(to_table(params), "media"), "intrinsics")),
              ElementsAre("width", "height", "fx", "fy", "cx", "cy", "distortion"));
}

TEST(Serialize, WrittenTextReadsBackAsTheSameRecord) {
  Params changed;
  // The quotes inside the path make the writer escape them and the reader undo it. The empty port
  // has to come back as an empty string too.
  changed.bus = {BusProtocol::feetech, "/etc/robot/cal \"x\".toml", "", false};
  changed.control.hz = 1000;
  changed.control.cmd_alpha = 1e-7;
  changed.policy.mode = Mode::roller;
  changed.policy.walk = "none";
  // A set but empty path is not the same as an unset one, so the writer must emit it; left out, it
  // would read back as no value and the records would differ.
  changed.policy.roulade = "";
  changed.policy.action_scale = 0.25;
  // Two entries share one name on purpose. The table is a list, so both entries and their order
  // must survive the round trip.
  changed.policy.skill = {
      SkillDef{"wave", "wave.onnx", 2.0, {0.1, 0.0, -0.5}, {1, 2, 3}, 0.5, true, {0.3, 0.7}},
      SkillDef{"wave", std::nullopt, 1.0, {}, {}, 0.0, false, {}},
  };
  changed.safety.deadman_ms = 0;
  changed.safety.fall_gravity_z = -1.0;
  changed.audio.pet_detect = false;
  changed.audio.pet_model = "None";
  // 0.1f is written as its widened 64-bit value, and narrowing that on reading must give back
  // exactly the same 32-bit real.
  changed.audio.pet_exit_threshold = 0.1f;
  // The empty list must be written out, because a missing key could not be told apart from the
  // seven default statuses.
  changed.theremin.statuses = {};
  changed.media = {MediaSource::test, Quality::q1080p30, 100000, CongestionControl::homegrown,
                   CameraIntrinsics{1, 2, 3.5, 4.0, -5.0, 6.0, {0.1, -0.2}}};
  changed.zorl_detector = {true, "m.rknn", 0.5, 0.7f};
  changed.pad.rb = "tab\there";
  changed.pad_imu_head_control.gain = 3.0;

  ParamDir dir;
  for (const Params& params : {Params::defaults(), changed}) {
    const std::string text = to_toml(params);
    auto loaded = dir.load_text(text);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text() << "\n" << text;
    EXPECT_EQ(*loaded, params) << text;
    // Writing a second time catches what record equality cannot show, such as a key order or
    // number format that changes from one pass to the next.
    EXPECT_EQ(to_toml(*loaded), text);
  }
}

TEST(KnownKeys, OneKeyForEveryFieldOfEverySectionUnderItsFirstName) {
  const auto& keys = known_keys();
  EXPECT_EQ(keys.size(), 81u);
  EXPECT_EQ(keys.front(), "bus.protocol");
  EXPECT_EQ(keys.back(), "pad_imu_head_control.gain");
  // The duplicate check needs equal keys side by side, so a copy is sorted and the list itself
  // keeps its order for the front and back checks.
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (std::string_view key : {"policy.skill", "media.intrinsics", "audio.pet_detect",
                               "zorl_detector.threshold", "theremin.statuses", "pad.dpad_down"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  for (const std::string& key : keys) {
    EXPECT_FALSE(key.starts_with("detect.") || key.starts_with("imu_head.")) << key;
  }
  // The written default shows every key that has a default; the rest are the
  // optional keys and the skill table.
  std::size_t written = 0;
  // The loop binds to a member of the temporary table, which keeps the whole table alive until the
  // loop ends.
  for (const auto& section : to_table(Params::defaults()).members)
    written += section.value.members.size();
  // Subtracted in turn: 10 optional paths, 5 optional reals, the optional switch pet_detect, the
  // optional number bitrate, the skill table and the camera intrinsics. That leaves 62.
  EXPECT_EQ(written, 81u - 10u - 5u - 1u - 1u - 1u - 1u);
}

}  // namespace
}  // namespace gaitd_params
