// The section records: how each key's value is taken from TOML, and the
// reader's refusals, both through the loader and through the strict reading
// alone (which is what refuses keys the loader would only warn about).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gaitd_params/enum_texts.hpp"
#include "gaitd_params/params.hpp"
#include "gaitd_params/toml_tree.hpp"
#include "param_file.hpp"
#include "sections/sections.hpp"

namespace gaitd_params {
namespace {

using ::testing::HasSubstr;
using testing::ParamDir;

// The strict reading's refusal of `text`, without position.
std::string strict_refusal(std::string_view text) {
  // Two stages can refuse, and each gets its own mark. A parse failure comes back prefixed with
  // "syntax: ", so a mistyped case text can't pass for a refusal by the record reader, and a text
  // that is accepted comes back as "read", which matches none of the expected messages.
  auto tree = parse_toml(text);
  if (!tree) return "syntax: " + tree.error().text();
  auto params = read_params(*tree);
  if (params) return "read";
  // Only the bare message is returned, so callers can compare whole strings; `load_refusal` below
  // returns the error's full text instead and needs a looser match.
  return params.error().message;
}

// The comparison is of the whole message, so the key lists pin the order of the keys as well as
// their names. Adding, renaming or moving a key in a record means editing its row here.
TEST(Sections, StrictReadingRefusesUndeclaredKeysListingTheRecordsKeys) {
  // The wording depends on how many keys the record has: one is named alone (`head_imu`), two are
  // joined by "or" (`pad_imu_head_control`), three or more follow "one of". The `lights` row does
  // the same for the top level. The last two rows show that `detect` and `zorl_detector` fill one
  // field, as do `imu_head` and `pad_imu_head_control`: giving both names of a pair is a duplicate
  // even when both tables are empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[bus]\nzz = 1\n",
       "unknown field `zz`, expected one of `protocol`, `feetech_calibration`, `port`, "
       "`fast_sync_read`"},
      {"[control]\nzz = 1\n",
       "unknown field `zz`, expected one of `hz`, `cmd_alpha`, `head_alpha`, "
       "`publish_velocity_and_load`"},
      {"[update_gate]\nzz = 1\n",
       "unknown field `zz`, expected one of `min_achieved_hz`, `stall_periods`, "
       "`max_consecutive_errors`"},
      {"[policy]\nzz = 1\n",
       "unknown field `zz`, expected one of `custom_only`, `enabled`, `mode`, `walk`, `stand`, "
       "`sitstand`, `ground_pick`, `kick_left`, `kick_right`, `roulade`, `standing_gain_ratio`, "
       "`gain`, `action_scale`, `standing_action_scale`, `head_lowpass`, `legs_lowpass`, "
       "`ground_pick_period`, `ground_pick_action_scale`, `ground_pick_gain_ratio`, `skill`, "
       "`voltage_adapt`, `nominal_voltage`"},
      {"[safety]\nspeed = 2\n",
       "unknown field `speed`, expected one of `fall_gravity_z`, `fall_debounce_ms`, "
       "`deadman_ms`, `gain_limp`, `battery_empty_shutdown`, `limp_fall`, `limp_fall_tilt_z`, "
       "`limp_fall_predict_z`, `limp_fall_lookahead_ms`, `limp_fall_debounce_ms`, "
       "`limp_fall_still_rate`, `limp_fall_still_ms`, `limp_fall_max_ms`, `limp_fall_pose_ms`, "
       "`limp_fall_pose_gain`"},
      {"[audio]\nvolume = 2\n",
       "unknown field `volume`, expected one of `enabled`, `device`, `bank`, `greet`, "
       "`pet_detect`, `pet_model`, `pet_enter_threshold`, `pet_exit_threshold`"},
      {"[theremin]\nzz = 1\n",
       "unknown field `zz`, expected one of `enabled`, `socket`, `near_m`, `far_m`, `min_zones`, "
       "`statuses`, `hold_ms`"},
      {"[head_imu]\nzz = 1\n", "unknown field `zz`, expected `enabled`"},
      {"[chorale]\nzz = 1\n", "unknown field `zz`, expected `accept`"},
      {"[media]\nzz = 1\n",
       "unknown field `zz`, expected one of `source`, `quality`, `bitrate`, "
       "`congestion_control`, `intrinsics`"},
      {"[zorl_detector]\nzz = 1\n",
       "unknown field `zz`, expected one of `enabled`, `model`, `hz`, `threshold`"},
      {"[detect]\nzz = 1\n",
       "unknown field `zz`, expected one of `enabled`, `model`, `hz`, `threshold`"},
      {"[pad]\ny = \"wave\"\n",
       "unknown field `y`, expected one of `a`, `x`, `lb`, `rb`, `dpad_down`"},
      {"[pad_imu_head_control]\nzz = 1\n", "unknown field `zz`, expected `enabled` or `gain`"},
      {"lights = 1\n",
       "unknown field `lights`, expected one of `bus`, `control`, `update_gate`, `policy`, "
       "`safety`, `audio`, `theremin`, `head_imu`, `chorale`, `media`, `detect`, "
       "`zorl_detector`, `pad`, `imu_head`, `pad_imu_head_control`"},
      {"[detect]\n[zorl_detector]\n", "duplicate field `zorl_detector`"},
      {"imu_head = {}\npad_imu_head_control = {}\n", "duplicate field `pad_imu_head_control`"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed text
  // tells which row failed.
  for (const auto& [text, message] : cases) EXPECT_EQ(strict_refusal(text), message) << text;
}

// The refusal names the type of the record that was being read, not the key. That is why `imu_head
// = 1` speaks of PadImuHeadControlParams: the other spelling leads to the same record.
TEST(Sections, AValueThatIsNoTableIsRefusedNamingItsRecord) {
  // An array of tables counts as a sequence, so `[[pad]]` is refused although its element would
  // make a valid `pad`. For `policy.skill` a sequence is right, and the refusal moves on to the
  // element: `[1]` fails on the integer 1 as a SkillDef. The row with `params = 1` also gives
  // `name` and `duration`, which a skill must have, so that `params` is the only thing wrong with
  // it. The last two rows cover enums, which want a string.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"bus = 3", "invalid type: integer `3`, expected struct Bus"},
      {"control = \"x\"", "invalid type: string \"x\", expected struct Control"},
      {"update_gate = true", "invalid type: boolean `true`, expected struct UpdateGate"},
      {"policy = [1]", "invalid type: sequence, expected struct PolicyParams"},
      {"safety = 3", "invalid type: integer `3`, expected struct SafetyParams"},
      {"audio = 1", "invalid type: integer `1`, expected struct AudioParams"},
      {"theremin = 1", "invalid type: integer `1`, expected struct ThereminParams"},
      {"head_imu = 1", "invalid type: integer `1`, expected struct HeadImuParams"},
      {"chorale = 1", "invalid type: integer `1`, expected struct ChoraleParams"},
      {"media = 1", "invalid type: integer `1`, expected struct MediaParams"},
      {"zorl_detector = 1", "invalid type: integer `1`, expected struct ZorlDetectorParams"},
      {"pad = 1", "invalid type: integer `1`, expected struct PadParams"},
      {"imu_head = 1", "invalid type: integer `1`, expected struct PadImuHeadControlParams"},
      {"[[pad]]\na = \"x\"", "invalid type: sequence, expected struct PadParams"},
      {"policy.skill = [1]", "invalid type: integer `1`, expected struct SkillDef"},
      {"[[policy.skill]]\nname = \"a\"\nduration = 1\nparams = 1",
       "invalid type: integer `1`, expected struct SkillOverrides"},
      {"media.intrinsics = 1", "invalid type: integer `1`, expected struct CameraIntrinsics"},
      {"policy.mode = 1", "invalid type: integer `1`, expected enum Mode"},
      {"bus.protocol = true", "invalid type: boolean `true`, expected enum BusProtocol"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(strict_refusal(text), message) << text;
}

// Loads `text` and returns the error text, or "loaded".
std::string load_refusal(const ParamDir& dir, std::string_view text) {
  // The error is touched only when there is no value. "loaded" contains none of the expected
  // messages, so a row that unexpectedly loads fails its test too.
  auto params = dir.load_text(text);
  return params ? "loaded" : params.error().text();
}

// These go through the loader, so they show which mistakes stop a load altogether. Undeclared keys
// inside a skill entry or its `params` are among them.
TEST(Sections, ValuesThatDoNotFitTheirKeyFailTheLoad) {
  ParamDir dir;
  // "invalid type" means the wrong kind of value, "invalid value" the right kind outside its
  // range. The u32 limit is 4294967295, so 4294967296 is one too many; 70000 exceeds the u16 limit
  // of 65535, and 256 the u8 limit of 255. A float is never taken for an integer key, not even the
  // whole number 2.0. When several required keys are absent, the first in key order is reported: a
  // skill with only `path` lacks both `name` and `duration`, and the message names `name`. A TOML
  // date is reported as a map.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[bus]\nprotocol = \"FEETECH\"",
       "unknown variant `FEETECH`, expected `dynamixel` or `feetech`"},
      {"[bus]\nprotocol = 1", "invalid type: integer `1`, expected enum BusProtocol"},
      {"[update_gate]\nstall_periods = -1", "invalid value: integer `-1`, expected u32"},
      {"[update_gate]\nstall_periods = 2.0", "invalid type: floating point `2.0`, expected u32"},
      {"[update_gate]\nmax_consecutive_errors = 4294967296",
       "invalid value: integer `4294967296`, expected u32"},
      {"[policy]\nmode = \"Roller\"", "unknown variant `Roller`, expected `walk` or `roller`"},
      {"[policy]\ngain = 200.0", "invalid type: floating point `200.0`, expected u16"},
      {"[policy]\ngain = 70000", "invalid value: integer `70000`, expected u16"},
      {"[policy]\ngain = -1", "invalid value: integer `-1`, expected u16"},
      {"[policy]\nwalk = 3", "invalid type: integer `3`, expected a string"},
      {"[[policy.skill]]\nname = \"hop\"", "missing field `duration`"},
      {"[[policy.skill]]\npath = \"hop.onnx\"", "missing field `name`"},
      {"[[policy.skill]]\nduration = 1", "missing field `name`"},
      {"[[policy.skill]]\nname = \"hop\"\nduration = 1\ncommand = [1, 2]",
       "invalid length 2, expected an array of length 3"},
      {"[[policy.skill]]\nname = \"hop\"\nduration = 1\nunwind = [1, 2, 3, 4]",
       "invalid length 4, expected an array of length 3"},
      {"[[policy.skill]]\nname = \"hop\"\nduration = 1\ncommand = [1, 2, \"x\"]",
       "invalid type: string \"x\", expected f64"},
      {"[[policy.skill]]\nname = \"hop\"\nduration = 1\nparams = { gain = 1 }",
       "unknown field `gain`, expected `action_scale` or `gain_ratio`"},
      {"[[policy.skill]]\nname = \"hop\"\nduration = 1\ndurations = 1",
       "unknown field `durations`, expected one of `name`, `path`, `duration`, `command`, "
       "`unwind`, `unwind_s`, `chain`, `params`"},
      {"[safety]\nfall_gravity_z = \"x\"", "invalid type: string \"x\", expected f64"},
      {"[audio]\npet_detect = 1", "invalid type: integer `1`, expected a boolean"},
      {"[audio]\npet_enter_threshold = \"high\"", "invalid type: string \"high\", expected f32"},
      {"[theremin]\nstatuses = [256]", "invalid value: integer `256`, expected u8"},
      {"[theremin]\nstatuses = [-1]", "invalid value: integer `-1`, expected u8"},
      {"[theremin]\nstatuses = 5", "invalid type: integer `5`, expected a sequence"},
      {"[theremin]\nhold_ms = 1.5", "invalid type: floating point `1.5`, expected u64"},
      {"[theremin]\nmin_zones = -1", "invalid value: integer `-1`, expected u64"},
      {"[theremin]\nsocket = 1", "invalid type: integer `1`, expected a string"},
      {"[media]\nquality = \"360P30\"",
       "unknown variant `360P30`, expected one of `1080p30`, `720p30`, `720p15`, `360p30`"},
      {"[media]\nsource = \"Camera\"", "unknown variant `Camera`, expected `camera` or `test`"},
      {"[media]\ncongestion_control = \"GCC\"",
       "unknown variant `GCC`, expected one of `disabled`, `homegrown`, `gcc`"},
      {"[media]\nquality = 720", "invalid type: integer `720`, expected enum Quality"},
      {"[media]\nbitrate = \"fast\"", "invalid type: string \"fast\", expected u32"},
      {"[media.intrinsics]\nwidth = 1\nheight = 1\nfx = 1\nfy = 1\ncy = 1", "missing field `cx`"},
      {"[media.intrinsics]\nheight = 1\nfy = 1\ncx = 1\ncy = 1", "missing field `width`"},
      {"[media.intrinsics]\nwidth = -1\nheight = 1\nfx = 1\nfy = 1\ncx = 1\ncy = 1",
       "invalid value: integer `-1`, expected u32"},
      {"[zorl_detector]\nenabled = 1", "invalid type: integer `1`, expected a boolean"},
      {"[zorl_detector]\nhz = \"2\"", "invalid type: string \"2\", expected f64"},
      {"[zorl_detector]\nmodel = 1", "invalid type: integer `1`, expected a string"},
      {"[pad]\na = 3", "invalid type: integer `3`, expected a string"},
      {"[pad_imu_head_control]\ngain = true", "invalid type: boolean `true`, expected f64"},
      {"[bus]\nport = 1979-05-27", "invalid type: map, expected a string"},
  };
  for (const auto& [text, message] : cases) {
    // A substring match, because the loader's text may carry more than the message, such as the
    // position.
    EXPECT_THAT(load_refusal(dir, text), HasSubstr(message)) << text;
  }
}

// Casts 0 to count - 1 to E, so the enumerators must be numbered from 0 without gaps, and `count`
// must not exceed how many there are. Nothing derives `count` from the enum: a new enumerator is
// covered only once the caller's number and expected list both grow.
template <class E>
std::vector<std::string_view> round_tripped_texts(std::size_t count) {
  std::vector<std::string_view> texts;
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    const std::string_view text = to_text(value);
    // `from_text` gives an optional, so this holds only if the text is recognised and also maps
    // back to the same enumerator.
    EXPECT_EQ(from_text<E>(text), value) << text;
    // The views are kept past the loop and returned, so `to_text` has to hand out text that
    // outlives the call, as string literals do.
    texts.push_back(text);
  }
  return texts;
}

TEST(Sections, ChoiceTextsInDeclaredOrder) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(round_tripped_texts<BusProtocol>(2), (V{"dynamixel", "feetech"}));
  EXPECT_EQ(round_tripped_texts<Mode>(2), (V{"walk", "roller"}));
  EXPECT_EQ(round_tripped_texts<MediaSource>(2), (V{"camera", "test"}));
  EXPECT_EQ(round_tripped_texts<Quality>(4), (V{"1080p30", "720p30", "720p15", "360p30"}));
  EXPECT_EQ(round_tripped_texts<CongestionControl>(3), (V{"disabled", "homegrown", "gcc"}));
  // Matching is exact: no case folding, no trimming, and the empty string is no choice. Each near
  // miss is tried on both enums.
  for (std::string_view other : {"Camera", "camera ", "", "720P30"}) {
    EXPECT_FALSE(from_text<MediaSource>(other).has_value()) << other;
    EXPECT_FALSE(from_text<Quality>(other).has_value()) << other;
  }
}

// Empty tables are loaded first and compared with `Params::defaults()` as a whole; the checks
// after that pin the default values themselves, since the first comparison would still hold if a
// default changed.
TEST(Sections, AbsentAndEmptySectionsAreTheDefaults) {
  ParamDir dir;
  // `detect` and `imu_head` are left out on purpose: next to `zorl_detector` and
  // `pad_imu_head_control` they would be refused as duplicates.
  const std::string_view empties =
      "[bus]\n[control]\n[update_gate]\n[policy]\n[safety]\n[audio]\n[theremin]\n[head_imu]\n"
      "[chorale]\n[media]\n[zorl_detector]\n[pad]\n[pad_imu_head_control]\n";
  auto params = dir.load_text(empties);
  ASSERT_TRUE(params.has_value()) << params.error().text();
  EXPECT_EQ(*params, Params::defaults());

  const Params d = Params::defaults();
  // The expected records here and below are written by position, so they depend on the order of
  // the members. Reordering members of the same type still compiles and shifts the values
  // silently, for example the neighbouring 300 and 60 in SafetyParams.
  EXPECT_EQ(d.bus, (Bus{BusProtocol::dynamixel, std::nullopt, "/dev/ttyS2", true}));
  EXPECT_EQ(d.control, (Control{50, 0.2, 0.2, true}));
  EXPECT_EQ(d.update_gate, (UpdateGate{45.0, 25, 10}));
  EXPECT_EQ(d.safety, (SafetyParams{-0.5, 200, 500, 50, true, false, -0.9, -0.5, 300, 60, 1.0, 200,
                                    1500, 600, 160}));
  // The two thresholds are f32 keys, hence the `f` suffix: 0.95f and the double 0.95 are different
  // numbers.
  EXPECT_EQ(d.audio, (AudioParams{true, "plughw:aic3104", "/var/lib/robot/sounds", true,
                                  std::nullopt, std::nullopt, 0.95f, 0.85f}));
  EXPECT_EQ(
      d.theremin,
      (ThereminParams{false, "/run/rangerd/tof.sock", 0.1, 0.7, 2, {4, 5, 6, 9, 10, 12, 13}, 250}));
  EXPECT_FALSE(d.head_imu.enabled);
  EXPECT_FALSE(d.chorale.accept);
  EXPECT_EQ(d.media, (MediaParams{MediaSource::camera, Quality::q720p30, std::nullopt,
                                  CongestionControl::gcc, std::nullopt}));
  EXPECT_EQ(d.zorl_detector, (ZorlDetectorParams{false, std::nullopt, 2.0, 0.35f}));
  EXPECT_EQ(d.pad, (PadParams{"ground_pick", "roulade", "kick_left", "kick_right", "sit_toggle"}));
  EXPECT_EQ(d.pad_imu_head_control, (PadImuHeadControlParams{false, 1.0}));

  const PolicyParams& p = d.policy;
  EXPECT_FALSE(p.custom_only);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.mode, Mode::walk);
  // An unset slot is nullopt, which differs from a slot set to an empty path or to "none";
  // `ValuesAreTakenAsWritten` covers those.
  for (const auto* slot :
       {&p.walk, &p.stand, &p.sitstand, &p.ground_pick, &p.kick_left, &p.kick_right, &p.roulade})
    EXPECT_FALSE(slot->has_value());
  EXPECT_EQ(p.standing_gain_ratio, 0.8);
  EXPECT_EQ(p.gain, 200);
  EXPECT_EQ(p.standing_action_scale, 1.0);
  EXPECT_EQ(p.ground_pick_gain_ratio, 1.0);
  EXPECT_TRUE(p.voltage_adapt);
  EXPECT_EQ(p.nominal_voltage, 7.4);
  // These tunings also default to nullopt rather than to a number, so code using them can tell
  // "not given" from any given value.
  for (const auto* tuning : {&p.action_scale, &p.head_lowpass, &p.legs_lowpass,
                             &p.ground_pick_period, &p.ground_pick_action_scale})
    EXPECT_FALSE(tuning->has_value());
  EXPECT_TRUE(p.skill.empty());
}

TEST(Sections, AKeyGivenAloneKeepsTheOtherKeysAtTheirDefaults) {
  ParamDir dir;
  auto bus = dir.load_text("[bus]\nprotocol = \"feetech\"\n");
  ASSERT_TRUE(bus.has_value()) << bus.error().text();
  // Choosing the other protocol changes no other default: the port stays as it was.
  EXPECT_EQ(bus->bus, (Bus{BusProtocol::feetech, std::nullopt, "/dev/ttyS2", true}));

  auto safety = dir.load_text("[safety]\nlimp_fall = true\n");
  ASSERT_TRUE(safety.has_value());
  // Starting from a default record and changing one member makes the comparison cover every other
  // member as well, without repeating their values.
  SafetyParams limp;
  limp.limp_fall = true;
  EXPECT_EQ(safety->safety, limp);

  auto theremin = dir.load_text("[theremin]\nnear_m = 0.2\n");
  ASSERT_TRUE(theremin.has_value());
  ThereminParams near;
  near.near_m = 0.2;
  EXPECT_EQ(theremin->theremin, near);

  auto detector = dir.load_text("[zorl_detector]\nenabled = true\n");
  ASSERT_TRUE(detector.has_value());
  EXPECT_EQ(detector->zorl_detector, (ZorlDetectorParams{true, std::nullopt, 2.0, 0.35f}));
}

// Reading neither normalises nor interprets: integers are accepted for floating-point keys
// (`head_alpha = 1` gives 1.0), and strings are kept letter for letter.
TEST(Sections, ValuesAreTakenAsWritten) {
  ParamDir dir;
  auto params = dir.load_text(R"(
[bus]
protocol = "feetech"
port = ""
[control]
head_alpha = 1
[update_gate]
min_achieved_hz = 40
[policy]
walk = "NONE"
stand = "none"
sitstand = ""
nominal_voltage = 8
[[policy.skill]]
name = "hop"
duration = 2
[safety]
limp_fall_still_rate = 2
[audio]
pet_detect = false
pet_model = ""
[theremin]
near_m = 1
statuses = []
[media.intrinsics]
width = 1280
height = 720
fx = 1809
fy = 1809.5
cx = 640
cy = 360
[zorl_detector]
model = ""
threshold = 1
[pad]
x = "roulad"
[pad_imu_head_control]
gain = 2
)");
  ASSERT_TRUE(params.has_value()) << params.error().text();
  EXPECT_EQ(params->bus, (Bus{BusProtocol::feetech, std::nullopt, "", true}));
  EXPECT_EQ(params->control.head_alpha, 1.0);
  EXPECT_EQ(params->update_gate.min_achieved_hz, 40.0);
  // "NONE", "none" and "" all become set paths. Reading gives none of them a special meaning, and
  // comparing with a path would fail if the slot were nullopt.
  EXPECT_EQ(params->policy.walk, std::filesystem::path("NONE"));
  EXPECT_EQ(params->policy.stand, std::filesystem::path("none"));
  EXPECT_EQ(params->policy.sitstand, std::filesystem::path(""));
  EXPECT_EQ(params->policy.nominal_voltage, 8.0);
  // ASSERT, because the next check indexes the first element.
  ASSERT_EQ(params->policy.skill.size(), 1u);
  // Only `name` and `duration` were given. The rest shows a skill's own defaults: no path, zero
  // vectors for `command` and `unwind`, no chaining and no overrides.
  EXPECT_EQ(
      params->policy.skill[0],
      (SkillDef{"hop", std::nullopt, 2.0, {0, 0, 0}, {0, 0, 0}, 0.0, false, SkillOverrides{}}));
  EXPECT_EQ(params->safety.limp_fall_still_rate, 2.0);
  EXPECT_EQ(params->audio.pet_detect, false);
  EXPECT_EQ(params->audio.pet_model, std::filesystem::path(""));
  EXPECT_EQ(params->theremin.near_m, 1.0);
  // An empty list replaces the seven default statuses; it does not fall back to them.
  EXPECT_TRUE(params->theremin.statuses.empty());
  // `near_m` is now 1.0 while `far_m` keeps its default of 0.7, and the load still succeeds:
  // reading does not compare the two.
  EXPECT_EQ(params->theremin.far_m, 0.7);
  // The trailing `{}` stands for a member the text leaves out, so it is not required, unlike
  // `width` and `cx`.
  EXPECT_EQ(params->media.intrinsics,
            (CameraIntrinsics{1280, 720, 1809.0, 1809.5, 640.0, 360.0, {}}));
  EXPECT_EQ(params->zorl_detector.model, std::filesystem::path(""));
  EXPECT_EQ(params->zorl_detector.threshold, 1.0f);
  // The misspelt action is kept as it is: pad values are plain strings at this stage and are not
  // checked against the known actions.
  EXPECT_EQ(params->pad.x, "roulad");
  EXPECT_EQ(params->pad.a, "ground_pick");
  EXPECT_EQ(params->pad_imu_head_control.gain, 2.0);

  // 0.35 has no exact binary form, so the value read must be rounded to the same float as the
  // default's 0.35f. Keeping it as a double anywhere in the comparison would make the two differ.
  auto threshold = dir.load_text("[zorl_detector]\nthreshold = 0.35\n");
  ASSERT_TRUE(threshold.has_value());
  EXPECT_EQ(threshold->zorl_detector.threshold, ZorlDetectorParams{}.threshold);
}

}  // namespace
}  // namespace gaitd_params
