/*
 * Pins the settings catalogue REGISTRY and the way a typed text becomes a change to the parameter
 * file. The catalogue is held against two other lists of keys, the fields of a fully set,
 * serialised record and the loader's known keys, so a key added in one place but not in the others
 * fails here. The rest covers order, choices, notes, help texts, lookup by key, and read_text for
 * each kind of setting. read_text has three results, which the helper outcome turns into plain
 * strings for comparison: an error, a removal of the key, or a value to write.
 */
#include "gaitd_params/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gaitd_params/known_keys.hpp"
#include "gaitd_params/params.hpp"
#include "gaitd_params/serialize.hpp"
#include "editor_fixture.hpp"

namespace gaitd_params {
namespace {

using edit::find_setting;
using edit::REGISTRY;

using gaitd_params::testing::row;

// Every optional value set, so that serialising leaves no key out.
Params fully_populated() {
  // A new optional field needs a line here as well. Otherwise its key is missing from the
  // serialised set, and the comparison with the catalogue fails even though the catalogue is
  // right.
  Params p;
  p.bus.feetech_calibration = "/etc/cal.toml";
  p.policy.walk = p.policy.stand = p.policy.sitstand = p.policy.ground_pick = "/m.onnx";
  p.policy.kick_left = p.policy.kick_right = p.policy.roulade = "/m.onnx";
  p.policy.action_scale = p.policy.head_lowpass = p.policy.legs_lowpass = 0.5;
  p.policy.ground_pick_period = p.policy.ground_pick_action_scale = 0.5;
  // An empty skill list is left out of the written table, so one entry is needed for the key
  // policy.skill to appear.
  p.policy.skill.push_back(SkillDef{.name = "hop", .duration = 1.0});
  p.audio.pet_detect = true;
  p.audio.pet_model = "/p.onnx";
  p.zorl_detector.model = "/d.onnx";
  p.media.bitrate = 2000000;
  // Distortion may stay empty: it is a key inside intrinsics, and the comparison goes no deeper
  // than section and field.
  p.media.intrinsics = CameraIntrinsics{1280, 720, 1809.5, 1809.5, 640.0, 360.0, {}};
  return p;
}

// The expected counts add up to the 81 rows: 18+15+14+10+9+5+5 makes 76, and five kinds have one
// row each. A new setting therefore changes the total, the count of its kind, and perhaps the
// featured count.
TEST(Settings, CatalogueHasItsRowsKindsAndSectionOrder) {
  std::map<SettingKind, int> counts;
  int featured = 0;
  std::vector<std::string_view> sections;
  for (const Setting& setting : REGISTRY) {
    ++counts[setting.kind];
    featured += setting.featured ? 1 : 0;
    // A name is added when it differs from the one before it, so the list records runs of rows and
    // not distinct sections.
    if (sections.empty() || sections.back() != setting.section())
      sections.push_back(setting.section());
  }
  const std::map<SettingKind, int> expected_counts{
      {SettingKind::Real, 18},
      {SettingKind::Unsigned, 15},
      {SettingKind::Bool, 14},
      {SettingKind::OptionalPath, 10},
      {SettingKind::Text, 9},
      {SettingKind::Choice, 5},
      {SettingKind::OptionalReal, 5},
      {SettingKind::OptionalBool, 1},
      {SettingKind::OptionalUnsigned, 1},
      {SettingKind::NumberList, 1},
      {SettingKind::SkillTable, 1},
      {SettingKind::Note, 1},
  };
  EXPECT_EQ(REGISTRY.size(), 81u);
  EXPECT_EQ(counts, expected_counts);
  EXPECT_EQ(featured, 20);
  // Each section one run: a split section would show up twice here.
  const std::vector<std::string_view> expected_sections{
      "bus",      "control",  "update_gate", "policy", "safety", "zorl_detector",       "chorale",
      "theremin", "head_imu", "audio",       "media",  "pad",    "pad_imu_head_control"};
  EXPECT_EQ(sections, expected_sections);
}

TEST(Settings, CatalogueOrderIsItsOwn) {
  // Indexes start at zero. bus has four keys, so this is its last; with four more in control and
  // three in update_gate, policy starts at 11 and index 14 is its fourth key.
  EXPECT_EQ(REGISTRY[3].key, "bus.fast_sync_read");
  EXPECT_EQ(REGISTRY[14].key, "policy.skill");
  // The catalogue puts intrinsics before congestion_control, while the written record has them the
  // other way round, so neither order can be derived from the other.
  EXPECT_EQ(REGISTRY[72].key, "media.intrinsics");
  EXPECT_EQ(REGISTRY[73].key, "media.congestion_control");
  EXPECT_EQ(REGISTRY[80].key, "pad_imu_head_control.gain");
}

TEST(Settings, KeysAreTheFieldsOfAFullySerialisedRecord) {
  std::set<std::string> serialised;
  // The loop binds to a member of the temporary table, which keeps that table alive throughout.
  // Two levels are enough, as a setting is named by its section and field.
  for (const records::Member& section : to_table(fully_populated()).members) {
    for (const records::Member& field : section.value.members)
      serialised.insert(section.key + "." + field.key);
  }
  std::set<std::string> catalogue;
  for (const Setting& setting : REGISTRY) catalogue.insert(std::string(setting.key));
  // The set drops repeated keys, so a smaller size than the catalogue's reveals a key listed
  // twice, which the set comparison below could not show.
  EXPECT_EQ(catalogue.size(), REGISTRY.size()) << "a key is listed twice";
  EXPECT_EQ(catalogue, serialised);
}

TEST(Settings, KeysAgreeWithTheLoadersKnownKeys) {
  // A multiset ignores order, which differs between the two lists, but keeps repeats, so a key
  // listed twice on one side alone still fails.
  std::multiset<std::string> catalogue;
  for (const Setting& setting : REGISTRY) catalogue.insert(std::string(setting.key));
  const std::multiset<std::string> loader(known_keys().begin(), known_keys().end());
  EXPECT_EQ(catalogue, loader);
}

TEST(Settings, ChoicesAndNote) {
  using Choices = std::vector<std::string_view>;
  const std::map<std::string_view, Choices> expected{
      {"bus.protocol", {"dynamixel", "feetech"}},
      {"policy.mode", {"walk", "roller"}},
      {"media.source", {"camera", "test"}},
      {"media.quality", {"1080p30", "720p30", "720p15", "360p30"}},
      {"media.congestion_control", {"disabled", "homegrown", "gcc"}},
  };
  for (const Setting& setting : REGISTRY) {
    // Copied into a vector so that two lists of the same type are compared, including their order.
    // The order matters to toggling, which steps through the choices.
    const auto choices = Choices(setting.choices.begin(), setting.choices.end());
    if (setting.kind == SettingKind::Choice) {
      // A choice setting missing from the expected map makes at() throw, which fails the test and
      // so forces a new choice to be listed here.
      EXPECT_EQ(choices, expected.at(setting.key)) << setting.key;
    } else {
      EXPECT_TRUE(choices.empty()) << setting.key;
    }
    // Ties the two together in both directions: a Note setting must have a note, and a setting of
    // another kind must have none.
    EXPECT_EQ(setting.kind == SettingKind::Note, !setting.note.empty()) << setting.key;
  }
  // The note has the same form as the lines of a [media.intrinsics] block, with the keys in the
  // record's order.
  EXPECT_EQ(row("media.intrinsics").note,
            "width = 1280\nheight = 720\nfx = 1809.5\nfy = 1809.5\ncx = 640.0\ncy = 360.0");
}

TEST(Settings, HelpTextsAndFlagsAreExact) {
  struct Case {
    std::string_view key;
    std::string_view help;
    bool featured;
  };
  // The comparison is byte for byte, so dashes, ellipses and backquotes in the help texts count,
  // and a change of wording has to be made here too.
  const Case cases[] = {
      {"bus.protocol", "Native servo protocol", false},
      {"bus.fast_sync_read", "Read the bus with fast sync read — needs XL330 firmware v46+", false},
      {"policy.mode",
       "Legs or the roller: picks policies and tuning. Held DPad-Up switches it live; this is the "
       "mode a reboot comes back in",
       true},
      {"policy.skill", "One-shot skills, in priority order — add and remove with `gaitctl policy`",
       false},
      {"zorl_detector.hz",
       "Looks per second. 2 is a thermal limit, not a preference — flat out cooks the board",
       false},
      {"audio.greet", "Quack once at startup — the audible \"gaitd is running\"", true},
      {"audio.pet_detect", "Coo when petted; unset means off — an opt-in", true},
      {"audio.pet_exit_threshold", "…and ends below this one (hysteresis)", false},
      {"media.intrinsics",
       "This robot's own camera calibration — a per-robot solve writes it; absent, visord "
       "publishes the family's",
       false},
      {"pad.a", "Skill on the A button — `gaitctl policy list` names what this robot has", true},
      {"pad_imu_head_control.enabled",
       "Y poses the head from the pad's own IMU (Pro Controller) — sticks keep driving; Y again "
       "holds, again re-centres",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row(c.key).help, c.help) << c.key;
    EXPECT_EQ(row(c.key).featured, c.featured) << c.key;
  }
}

TEST(Settings, FindSettingMatchesBytesOnly) {
  // The list covers an unknown field, other letter case, section names the catalogue does not use,
  // a section without a field, a space at either end, and the empty text. Nothing is trimmed or
  // folded before the match.
  for (std::string_view key : {"pad.y", "PAD.A", "imu_head.enabled", "detect.enabled", "control",
                               " control.hz", "control.hz ", ""}) {
    EXPECT_EQ(find_setting(key), nullptr) << key;
  }
  // Stops the test on a null pointer, because the next lines dereference the result.
  ASSERT_NE(find_setting("pad_imu_head_control.gain"), nullptr);
  EXPECT_EQ(find_setting("pad_imu_head_control.gain")->section(), "pad_imu_head_control");
  EXPECT_EQ(find_setting("pad_imu_head_control.gain")->field(), "gain");
}

// The change a text asks for, written for comparison: "remove", a value, or
// "error: <text>".
std::string outcome(std::string_view key, std::string_view text) {
  // The result has two layers: the outer one is an error or a success, and the inner one is empty
  // when the key is to be removed. Both are checked before the double dereference below.
  auto change = row(key).read_text(text);
  if (!change) return "error: " + change.error().text;
  if (!change->has_value()) return "remove";
  const records::Node& value = **change;
  switch (value.kind) {
    case records::Kind::boolean:
      return value.boolean ? "bool true" : "bool false";
    case records::Kind::signed_integer:
      return "int " + std::to_string(value.signed_integer);
    case records::Kind::floating:
      // std::to_string prints six decimals, so 1e3 appears as 1000.000000 and infinity as inf.
      // Digits beyond the sixth would not show in a comparison.
      return "float " + std::to_string(value.floating);
    case records::Kind::string:
      return "string \"" + value.string + "\"";
    case records::Kind::array: {
      std::string out = "ints";
      // Items are printed as integers without a look at their kind, which fits the single list
      // setting, whose entries are whole numbers.
      for (const records::Node& item : value.items)
        out += " " + std::to_string(item.signed_integer);
      return out;
    }
    default:
      return "other";
  }
}

TEST(Settings, ReadTextByKind) {
  struct Case {
    std::string_view key;
    std::string_view text;
    std::string expected;
  };
  // Reading a text checks its form and not its range: control.hz accepts -5 here, although a file
  // with that value does not load. The whole text must match, so "infin" and "1e" fail despite a
  // valid beginning. The integer limits are those of signed 64 bits, and one step above
  // 9223372036854775807 is refused. In lists, "4, 5,,6," is split at the commas, trimmed, and its
  // blank pieces skipped, giving 4 5 6, while "5 6" is one piece and fails.
  const Case cases[] = {
      // Bool: exact lower-case words only.
      {"control.publish_velocity_and_load", "ON", "error: ON is not on/off"},
      {"control.publish_velocity_and_load", "True", "error: True is not on/off"},
      {"control.publish_velocity_and_load", "1", "error: 1 is not on/off"},
      {"control.publish_velocity_and_load", "yes", "bool true"},
      {"control.publish_velocity_and_load", "on", "bool true"},
      {"control.publish_velocity_and_load", "true", "bool true"},
      {"control.publish_velocity_and_load", "off", "bool false"},
      {"control.publish_velocity_and_load", "no", "bool false"},
      {"control.publish_velocity_and_load", "false", "bool false"},
      {"control.publish_velocity_and_load", "unset", "error: unset is not on/off"},
      {"control.publish_velocity_and_load", "", "error:  is not on/off"},
      // Unsigned: a sign and digits that fit a signed 64-bit integer.
      {"control.hz", "+50", "int 50"},
      {"control.hz", "-5", "int -5"},
      {"control.hz", "007", "int 7"},
      {"control.hz", "5.0", "error: 5.0 is not a whole number"},
      {"control.hz", "9223372036854775807", "int 9223372036854775807"},
      {"control.hz", "9223372036854775808", "error: 9223372036854775808 is not a whole number"},
      {"control.hz", "-9223372036854775808", "int -9223372036854775808"},
      {"control.hz", "+", "error: + is not a whole number"},
      {"control.hz", "+-5", "error: +-5 is not a whole number"},
      {"control.hz", "1_000", "error: 1_000 is not a whole number"},
      {"control.hz", "0x10", "error: 0x10 is not a whole number"},
      {"control.hz", "", "error:  is not a whole number"},
      {"media.bitrate", "2000000", "int 2000000"},
      {"media.bitrate", "unset", "remove"},
      // Real: decimal numbers and the words inf, infinity, nan.
      {"control.cmd_alpha", "1e3", "float 1000.000000"},
      {"control.cmd_alpha", "-.5", "float -0.500000"},
      {"control.cmd_alpha", "5.", "float 5.000000"},
      {"control.cmd_alpha", "2.5E-1", "float 0.250000"},
      {"control.cmd_alpha", "7", "float 7.000000"},
      {"control.cmd_alpha", ".", "error: . is not a number"},
      {"control.cmd_alpha", "1.2.3", "error: 1.2.3 is not a number"},
      {"control.cmd_alpha", "1e", "error: 1e is not a number"},
      {"control.cmd_alpha", "0x10", "error: 0x10 is not a number"},
      {"control.cmd_alpha", "1,5", "error: 1,5 is not a number"},
      {"control.cmd_alpha", "", "error:  is not a number"},
      {"control.cmd_alpha", "Infinity", "float inf"},
      {"control.cmd_alpha", "-inf", "float -inf"},
      {"control.cmd_alpha", "infin", "error: infin is not a number"},
      {"policy.action_scale", "", "remove"},
      {"policy.action_scale", "0.25", "float 0.250000"},
      // Choice: exact texts.
      {"bus.protocol", "Feetech", "error: Feetech is not one of [\"dynamixel\", \"feetech\"]"},
      {"bus.protocol", "feetech", "string \"feetech\""},
      {"media.quality", "720p",
       "error: 720p is not one of [\"1080p30\", \"720p30\", \"720p15\", \"360p30\"]"},
      // Text and paths: anything; "unset" and "" remove only optional keys.
      {"audio.pet_detect", "unset", "remove"},
      {"audio.pet_detect", "", "remove"},
      {"audio.pet_detect", "on", "bool true"},
      {"pad.a", "unset", "string \"unset\""},
      {"pad.a", "", "string \"\""},
      {"policy.walk", "unset", "remove"},
      {"policy.walk", "", "remove"},
      {"policy.walk", "none", "string \"none\""},
      {"policy.walk", "/opt/my walk.onnx", "string \"/opt/my walk.onnx\""},
      // Number lists.
      {"theremin.statuses", "4, 5,,6,", "ints 4 5 6"},
      {"theremin.statuses", "9", "ints 9"},
      {"theremin.statuses", "-1, +2", "ints -1 2"},
      {"theremin.statuses", " , ", "error: an empty list — give comma-separated numbers"},
      {"theremin.statuses", "", "error: an empty list — give comma-separated numbers"},
      {"theremin.statuses", "4, x", "error: x is not a whole number"},
      {"theremin.statuses", "4, 5 6", "error: 5 6 is not a whole number"},
      // Tables are not set by text.
      {"policy.skill", "unset", "error: edit the one-shot skills with `gaitctl policy`"},
      {"policy.skill", "", "error: edit the one-shot skills with `gaitctl policy`"},
      {"media.intrinsics", "unset",
       "error: camera intrinsics come from a calibration; write them into gaitd.toml directly, or "
       "leave them absent to publish the module's design figures"},
      {"media.intrinsics", "width = 1280",
       "error: camera intrinsics come from a calibration; write them into gaitd.toml directly, or "
       "leave them absent to publish the module's design figures"},
  };
  for (const Case& c : cases) {
    // The key and the text go into the message because many cases share a key, so the key alone
    // would not identify the failing case.
    EXPECT_EQ(outcome(c.key, c.text), c.expected) << c.key << " <- \"" << c.text << "\"";
  }
}

// Tested apart from the table because NaN is not equal to itself, and its printed form may carry a
// sign.
TEST(Settings, NanReadsAsNotANumber) {
  for (std::string_view text : {"NaN", "nan", "-NAN"}) {
    auto change = row("control.cmd_alpha").read_text(text);
    // Both layers are checked in one assertion, so the dereferences below cannot reach an error or
    // a removal.
    ASSERT_TRUE(change && change->has_value()) << text;
    EXPECT_EQ((*change)->kind, records::Kind::floating);
    EXPECT_TRUE(std::isnan((*change)->floating)) << text;
  }
}

}  // namespace
}  // namespace gaitd_params
