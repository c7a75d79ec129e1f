/*
 * Checks how the policy section, the manifest of a policy set and the built-in defaults combine
 * into one resolved record. Tests fill a PolicyParams by hand, pass a parsed manifest or nullopt,
 * and compare what resolve_with_manifest or skills_with_manifest returns. The skill list starts
 * from the manifest or, if that offers no skill, from the built-in list; table entries and slot
 * keys then act on it, and the kick and roulade slots are read back from the outcome. The last
 * tests cover broken manifest files, slot names and model paths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gaitd_params/none_value.hpp"
#include "gaitd_params/policy.hpp"
#include "gaitd_params/slot_id.hpp"
#include "param_file.hpp"
#include "zorl/log.hpp"

namespace gaitd_params {
namespace {

using Path = std::filesystem::path;
using OptPath = std::optional<Path>;

// Default models and relative files of a manifest are expected below this folder, while paths
// written in keys stay as they are. The trailing slash lets the tests append a file name directly.
const std::string SET = "/opt/robot/policies/current/";

// For text that is meant to parse. A failure is recorded without ending the test, and an empty
// manifest is returned so that the caller can go on.
SetManifest manifest_of(std::string_view json) {
  auto manifest = SetManifest::from_json(json);
  EXPECT_TRUE(manifest) << manifest.error().text;
  return manifest.value_or(SetManifest{});
}

// Sets the mode alone, so whatever else a result holds comes from defaults or from the manifest.
PolicyParams section(Mode mode) {
  PolicyParams policy;
  policy.mode = mode;
  return policy;
}

// Keeps the list order, since the position of each skill is part of what the tests compare.
std::vector<std::string> names(const std::vector<SkillDef>& skills) {
  std::vector<std::string> out;
  for (const SkillDef& skill : skills) out.push_back(skill.name);
  return out;
}

using Names = std::vector<std::string>;

TEST(PolicyResolution, WithoutManifestEachModeGetsItsDefaults) {
  struct Case {
    Mode mode;
    const char* walk;
    const char* ground_pick;
    double action_scale;
    double period;
    double pick_scale;
  };
  // The two modes differ in the walk and ground pick models, both action scales and the period.
  // The values checked against literals in the loop are shared by both.
  const Case cases[] = {
      {Mode::walk, "velstand.onnx", "alpha_ground_pick.onnx", 0.9, 4.0, 1.0},
      {Mode::roller, "roller.onnx", "roller_crouch.onnx", 0.8, 3.0, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const ResolvedPolicyParams r = section(c.mode).resolve_with_manifest(std::nullopt);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.walk, SET + c.walk);
    // Of the seven slots, stand is the only one without a default model.
    EXPECT_EQ(r.stand, std::nullopt);
    EXPECT_EQ(r.sitstand, SET + "alpha_sitstand.onnx");
    EXPECT_EQ(r.ground_pick, SET + c.ground_pick);
    EXPECT_EQ(names(r.skills), (Names{"roulade", "kick_left", "kick_right"}));
    EXPECT_EQ(r.kick_left, SET + "ball_kick_left.onnx");
    EXPECT_EQ(r.kick_right, SET + "ball_kick_right.onnx");
    // The built-in roulade carries no path of its own. This one is formed from the skill's name,
    // as model_path() does for a skill whose path is unset.
    EXPECT_EQ(r.roulade, SET + "roulade.onnx");
    EXPECT_EQ(r.action_scale, c.action_scale);
    EXPECT_EQ(r.ground_pick_period, c.period);
    EXPECT_EQ(r.ground_pick_action_scale, c.pick_scale);
    EXPECT_EQ(r.ground_pick_end_phase, 0.7);
    EXPECT_EQ(r.head_lowpass, 0.5);
    EXPECT_EQ(r.legs_lowpass, 0.7);
    EXPECT_EQ(r.posture_unwind_s, 1.0);
    EXPECT_EQ(r.posture_ramp_s, 2.0);
  }
}

TEST(PolicyResolution, BuiltInSkillsAreTheDocumentedOnes) {
  const auto skills = section(Mode::walk).skills_with_manifest(std::nullopt);
  // The kicks name their files because those differ from the skill names: kick_left runs
  // ball_kick_left.onnx. Whole records are compared, so a field left out here must hold its
  // default.
  const std::vector<SkillDef> expected{
      {.name = "roulade", .duration = 1.0, .chain = true},
      {.name = "kick_left", .path = SET + "ball_kick_left.onnx", .duration = 0.5},
      {.name = "kick_right", .path = SET + "ball_kick_right.onnx", .duration = 0.5},
  };
  EXPECT_EQ(skills, expected);
}

TEST(PolicyResolution, CopiesTheOtherValues) {
  PolicyParams policy;
  policy.enabled = false;
  policy.custom_only = true;
  policy.standing_action_scale = 0.6;
  policy.standing_gain_ratio = 0.4;
  policy.gain = 321;
  policy.ground_pick_gain_ratio = 0.3;
  policy.voltage_adapt = false;
  policy.nominal_voltage = 8.1;
  policy.action_scale = 0.33;
  const ResolvedPolicyParams r = policy.resolve_with_manifest(std::nullopt);
  EXPECT_FALSE(r.enabled);
  EXPECT_EQ(r.standing_action_scale, 0.6);
  EXPECT_EQ(r.standing_gain_ratio, 0.4);
  EXPECT_EQ(r.gain, 321);
  EXPECT_EQ(r.ground_pick_gain_ratio, 0.3);
  EXPECT_FALSE(r.voltage_adapt);
  EXPECT_EQ(r.nominal_voltage, 8.1);
  // A written key wins over the mode's default. A section without a mode resolves as walk, which
  // would otherwise give 0.9.
  EXPECT_EQ(r.action_scale, 0.33);
}

TEST(PolicyResolution, SlotKeys) {
  struct Case {
    SlotId slot;
    const char* key;
    OptPath resolved;
  };
  // The word none switches a slot off in any letter case, but only as the whole value: " none" and
  // "none.onnx" are taken as paths. The walk slot cannot be switched off and goes back to its
  // default. Other paths are kept as written, without the set folder in front.
  const Case cases[] = {
      {SlotId::walk, "none", SET + "velstand.onnx"},
      {SlotId::walk, "NONE", SET + "velstand.onnx"},
      {SlotId::walk, "w.onnx", "w.onnx"},
      {SlotId::stand, "models/s.onnx", "models/s.onnx"},
      {SlotId::stand, "none", std::nullopt},
      {SlotId::sitstand, "None", std::nullopt},
      {SlotId::sitstand, " none", " none"},
      {SlotId::ground_pick, "none.onnx", "none.onnx"},
      {SlotId::kick_left, "none", std::nullopt},
      {SlotId::kick_right, "/data/k.onnx", "/data/k.onnx"},
      {SlotId::roulade, "r/x.onnx", "r/x.onnx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.slot, c.key));
    PolicyParams policy;
    policy.set_slot(c.slot, Path(c.key));
    const ResolvedPolicyParams r = policy.resolve_with_manifest(std::nullopt);
    // An empty slot comes back as a null pointer, so it is turned into an optional before the
    // comparison.
    const Path* got = r.slot_path(c.slot);
    EXPECT_EQ(got ? OptPath(*got) : std::nullopt, c.resolved);
  }
}

TEST(PolicyResolution, WalkSlotFallsBackToTheModeDefault) {
  PolicyParams policy = section(Mode::roller);
  // The fallback follows the mode: roller.onnx here, where walk mode gives velstand.onnx.
  policy.walk = "none";
  EXPECT_EQ(policy.resolve_with_manifest(std::nullopt).walk, SET + "roller.onnx");
}

TEST(PolicyResolution, SkillSlotKeysActThroughTheSkillList) {
  PolicyParams policy;
  policy.kick_left = "none";
  policy.kick_right = "/data/k.onnx";
  const ResolvedPolicyParams r = policy.resolve_with_manifest(std::nullopt);
  // Switching kick_left off drops the skill from the list, so kick_right moves up to index 1. Its
  // duration of 0.5 below shows that a slot key replaces the path and leaves the other values of
  // the built-in skill alone.
  EXPECT_EQ(names(r.skills), (Names{"roulade", "kick_right"}));
  EXPECT_EQ(r.kick_left, std::nullopt);
  EXPECT_EQ(r.skills[1].model_path(), Path("/data/k.onnx"));
  EXPECT_EQ(r.skills[1].duration, 0.5);
}

TEST(PolicyResolution, LowPassIsKeptOnlyStrictlyBelowOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> key;
    std::optional<double> resolved;
  };
  // A value survives only if it compares as less than one. NaN fails that comparison and is
  // dropped together with 1.0 and 2.0. Nothing is clamped at the lower end, so -1.0 comes through
  // unchanged.
  const Case cases[] = {
      {1.0, std::nullopt}, {0.99, 0.99}, {nan, std::nullopt},
      {2.0, std::nullopt}, {0.0, 0.0},   {-1.0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.value_or(-99));
    PolicyParams policy;
    policy.head_lowpass = c.key;
    policy.legs_lowpass = c.key;
    const ResolvedPolicyParams r = policy.resolve_with_manifest(std::nullopt);
    // Plain equality is enough even for the NaN case, because the expected result is an empty
    // optional and not a NaN, which would equal nothing.
    EXPECT_EQ(r.head_lowpass, c.resolved);
    EXPECT_EQ(r.legs_lowpass, c.resolved);
  }
}

// --- skills from the manifest --------------------------------------------

TEST(PolicyResolution, ManifestSkillTakesItsValuesFromTheEntry) {
  // The first entry sets nearly every field and the second only what is required, so the second
  // shows the defaults. The idle command becomes the skill's unwind vector. A twist encoding does
  // not stop the third entry from being a skill, and its absolute file stays outside the set
  // folder.
  const auto manifest = manifest_of(R"({"policies":[
    {"file":"a/b.c.onnx","kind":"episodic","duration_s":2,"chain":true,"action_scale":0.4,
     "unwind_s":0.3,"command":{"idle":[0.1,0.2,0.3]}},
    {"file":"plain.onnx","kind":"episodic","duration_s":1.5},
    {"file":"/abs/f.onnx","name":"fly","kind":"episodic","duration_s":1,
     "command":{"encoding":"twist"}}
  ]})");
  const auto skills = section(Mode::walk).skills_with_manifest(manifest);
  const std::vector<SkillDef> expected{
      {.name = "b.c",
       .path = SET + "a/b.c.onnx",
       .duration = 2.0,
       .unwind = {0.1, 0.2, 0.3},
       .unwind_s = 0.3,
       .chain = true,
       .params = {.action_scale = 0.4}},
      {.name = "plain", .path = SET + "plain.onnx", .duration = 1.5},
      {.name = "fly", .path = "/abs/f.onnx", .duration = 1.0},
  };
  EXPECT_EQ(skills, expected);
}

TEST(PolicyResolution, ManifestEntriesThatAreNotSkills) {
  // Each entry misses one condition. ground_pick is excluded by name, whether written or taken
  // from the file, and so is sit_toggle. A period, or a phase or posture_flag encoding, rules an
  // entry out as well. A duration is required, and kind must be spelled exactly episodic.
  const char* entries[] = {
      R"({"file":"x.onnx","name":"ground_pick","kind":"episodic","duration_s":1})",
      R"({"file":"ground_pick.onnx","kind":"episodic","duration_s":1})",
      R"({"file":"sit_toggle.onnx","kind":"episodic","duration_s":1})",
      R"({"file":"x.onnx","kind":"episodic","duration_s":1,"command":{"period_s":2}})",
      R"({"file":"x.onnx","kind":"episodic","duration_s":1,"command":{"encoding":"phase"}})",
      R"({"file":"x.onnx","kind":"episodic","duration_s":1,"command":{"encoding":"posture_flag"}})",
      R"({"file":"x.onnx","kind":"episodic"})",
      R"({"file":"x.onnx","kind":"Episodic","duration_s":1})",
      R"({"file":"x.onnx","kind":"scripted","duration_s":1})",
      R"({"file":"x.onnx","duration_s":1})",
  };
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    const auto manifest = manifest_of(std::string(R"({"policies":[)") + entry + "]}");
    // Nothing offered: the built-in skills stay.
    EXPECT_EQ(names(section(Mode::walk).skills_with_manifest(manifest)),
              (Names{"roulade", "kick_left", "kick_right"}));
  }
}

TEST(PolicyResolution, SkillNameFromTheFile) {
  struct Case {
    const char* file;
    const char* name;
  };
  // The folder and the last extension are cut off, so b.c.onnx leaves b.c. A value ending in a
  // slash has no file name part and is kept whole. An empty file gives an empty name, yet the
  // entry still counts as a skill.
  const Case cases[] = {
      {"a/b.c.onnx", "b.c"}, {"kick.onnx", "kick"}, {"noext", "noext"}, {"", ""},
      {"dir/", "dir/"},      {"/abs/z.onnx", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The doubled braces are fmt's escape for literal ones; the single pair takes the file name.
    const auto manifest = manifest_of(fmt::format(
        R"({{"policies":[{{"file":"{}","kind":"episodic","duration_s":1}}]}})", c.file));
    const auto skills = section(Mode::walk).skills_with_manifest(manifest);
    // A single manifest skill displaces all three built-in ones, so index 0 is the entry under
    // test.
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].name, c.name);
  }
}

TEST(PolicyResolution, SkillListPrecedence) {
  const std::string two_skills = R"({"policies":[
    {"file":"hop.onnx","kind":"episodic","duration_s":1},
    {"file":"spin.onnx","kind":"episodic","duration_s":2}]})";
  // The result behaves as if built in steps: manifest or built-in skills first, then table entries
  // matched by name, then slot keys, and last the removal of skills whose path is none. Each case
  // pins one step or its order relative to another.
  struct Case {
    const char* what;
    std::optional<std::string> manifest;
    std::vector<SkillDef> table;
    OptPath kick_left, kick_right, roulade;
    Names names;
    // The path each listed skill ends up with, in list order.
    std::vector<OptPath> paths;
  };
  // Differs from the manifest's hop in path and duration, so the path in the result tells which of
  // the two won.
  const SkillDef table_hop{.name = "hop", .path = "t/hop.onnx", .duration = 9.0};
  const SkillDef table_new{.name = "wave", .duration = 3.0};
  // Shares its name with the entry above. The later one must win, and wave must appear in the list
  // once.
  const SkillDef table_new_again{.name = "wave", .path = "w2.onnx", .duration = 4.0};
  const SkillDef table_kick{.name = "kick_left", .path = "t/kl.onnx", .duration = 0.7};
  // Worked through for the second case: the manifest gives hop and spin. The table's hop takes
  // over index 0 although it is listed after wave, and wave, a new name, goes to the end. It has
  // no path, hence the nullopt in third place.
  const Case cases[] = {
      {"manifest skills replace every built-in one",
       two_skills,
       {},
       {},
       {},
       {},
       {"hop", "spin"},
       {SET + "hop.onnx", SET + "spin.onnx"}},
      {"table entry keeps a manifest skill's position, a new one is appended",
       two_skills,
       {table_new, table_hop},
       {},
       {},
       {},
       {"hop", "spin", "wave"},
       {"t/hop.onnx", SET + "spin.onnx", std::nullopt}},
      {"a later table entry replaces an earlier one of its name",
       std::nullopt,
       {table_new, table_new_again},
       {},
       {},
       {},
       {"roulade", "kick_left", "kick_right", "wave"},
       {std::nullopt, SET + "ball_kick_left.onnx", SET + "ball_kick_right.onnx", "w2.onnx"}},
      {"slot key missing from the list appends the built-in skill",
       two_skills,
       {},
       {},
       {},
       Path("r.onnx"),
       {"hop", "spin", "roulade"},
       {SET + "hop.onnx", SET + "spin.onnx", "r.onnx"}},
      {"slot key overrides the path of a table entry",
       std::nullopt,
       {table_kick},
       Path("k.onnx"),
       {},
       {},
       {"roulade", "kick_left", "kick_right"},
       {std::nullopt, "k.onnx", SET + "ball_kick_right.onnx"}},
      {"switched-off slot key removes the skill, even one just appended",
       two_skills,
       {},
       Path("None"),
       {},
       {},
       {"hop", "spin"},
       {SET + "hop.onnx", SET + "spin.onnx"}},
      {"table entry switched off is removed",
       std::nullopt,
       {SkillDef{.name = "roulade", .path = "NONE", .duration = 1.0}},
       {},
       {},
       {},
       {"kick_left", "kick_right"},
       {SET + "ball_kick_left.onnx", SET + "ball_kick_right.onnx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PolicyParams policy;
    policy.skill = c.table;
    policy.kick_left = c.kick_left;
    policy.kick_right = c.kick_right;
    policy.roulade = c.roulade;
    std::optional<SetManifest> manifest;
    // Without manifest text the optional stays empty, so the case starts from the built-in list.
    if (c.manifest) manifest = manifest_of(*c.manifest);
    const auto skills = policy.skills_with_manifest(manifest);
    EXPECT_EQ(names(skills), c.names);
    std::vector<OptPath> paths;
    // Takes the stored path and not model_path(), so that a skill without a path shows as nullopt
    // instead of the file derived from its name.
    for (const SkillDef& s : skills) paths.push_back(s.path);
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(PolicyResolution, AppendedBuiltInKeepsItsValues) {
  PolicyParams policy;
  policy.roulade = "r.onnx";
  const auto skills = policy.skills_with_manifest(
      manifest_of(R"({"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1}]})"));
  ASSERT_EQ(skills.size(), 2u);
  // The key supplies only the path. The duration and the chain flag come from the built-in
  // roulade, although the manifest's hop had displaced the built-in list.
  EXPECT_EQ(skills[1],
            (SkillDef{.name = "roulade", .path = "r.onnx", .duration = 1.0, .chain = true}));
}

TEST(PolicyResolution, SkillSlotsWithManifestSkills) {
  const auto manifest = manifest_of(R"({"policies":[
    {"file":"kicks/kick_left.onnx","kind":"episodic","duration_s":1}]})");
  const ResolvedPolicyParams r = section(Mode::walk).resolve_with_manifest(manifest);
  EXPECT_EQ(r.kick_left, SET + "kicks/kick_left.onnx");
  // The slots are looked up by name in the final list. This manifest offers only kick_left, so the
  // other two stay empty and do not go back to built-in models.
  EXPECT_EQ(r.kick_right, std::nullopt);
  EXPECT_EQ(r.roulade, std::nullopt);
}

// --- tuning from the manifest --------------------------------------------

TEST(PolicyResolution, GroundPickAndPostureSources) {
  // After the manifest entries and the two optional keys come the five values expected. Where
  // these equal the defaults, 4.0 and 1.0 in walk mode or 3.0 and 0.8 in roller mode, the entry
  // had no influence.
  struct Case {
    const char* what;
    Mode mode;
    const char* policies;
    std::optional<double> key_period, key_scale;
    double period, scale, end_phase, unwind, ramp;
  };
  // The ground pick takes each value from the key, else from the source entry, else from the mode.
  // A roller entry with a period of 5 and no scale therefore gives 5.0 and 0.8. The source is the
  // first episodic entry with a period whose mode fits, and an entry without a mode counts as
  // walk.
  const Case cases[] = {
      {"first episodic phase entry of the mode feeds the ground pick",
       Mode::walk,
       R"({"kind":"scripted","command":{"period_s":9}},
          {"kind":"episodic","action_scale":0.6,"command":{"period_s":5,"end_phase":0.9}},
          {"kind":"episodic","action_scale":0.1,"command":{"period_s":1,"end_phase":0.1}})",
       {},
       {},
       5.0,
       0.6,
       0.9,
       1.0,
       2.0},
      {"a roller entry does not feed walk mode",
       Mode::walk,
       R"({"kind":"episodic","mode":"roller","action_scale":0.6,"command":{"period_s":5}})",
       {},
       {},
       4.0,
       1.0,
       0.7,
       1.0,
       2.0},
      {"it feeds roller mode",
       Mode::roller,
       R"({"kind":"episodic","mode":"roller","action_scale":0.6,"command":{"period_s":5}})",
       {},
       {},
       5.0,
       0.6,
       0.7,
       1.0,
       2.0},
      {"an entry without mode does not feed roller mode",
       Mode::roller,
       R"({"kind":"episodic","command":{"period_s":5}})",
       {},
       {},
       3.0,
       0.8,
       0.7,
       1.0,
       2.0},
      {"a source without action scale leaves the mode value",
       Mode::roller,
       R"({"kind":"episodic","mode":"roller","command":{"period_s":5}})",
       {},
       {},
       5.0,
       0.8,
       0.7,
       1.0,
       2.0},
      {"keys win over the source", Mode::walk,
       R"({"kind":"episodic","action_scale":0.6,"command":{"period_s":5}})", 6.5, 0.2, 6.5, 0.2,
       0.7, 1.0, 2.0},
      {"first scripted posture entry of any mode gives the posture timing",
       Mode::walk,
       R"({"kind":"scripted","unwind_s":7,"command":{"encoding":"phase"}},
          {"kind":"scripted","mode":"roller","unwind_s":0.4,"ramp_s":0.8,
           "command":{"encoding":"posture_flag"}},
          {"kind":"scripted","unwind_s":3,"ramp_s":3,"command":{"encoding":"posture_flag"}})",
       {},
       {},
       4.0,
       1.0,
       0.7,
       0.4,
       0.8},
      {"a posture source without times gives the defaults",
       Mode::walk,
       R"({"kind":"scripted","command":{"encoding":"posture_flag"}},
          {"kind":"scripted","unwind_s":3,"ramp_s":3,"command":{"encoding":"posture_flag"}})",
       {},
       {},
       4.0,
       1.0,
       0.7,
       1.0,
       2.0},
      {"an episodic posture entry is no posture source",
       Mode::walk,
       R"({"kind":"episodic","unwind_s":3,"ramp_s":3,"command":{"encoding":"posture_flag"}})",
       {},
       {},
       4.0,
       1.0,
       0.7,
       1.0,
       2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PolicyParams policy = section(c.mode);
    policy.ground_pick_period = c.key_period;
    policy.ground_pick_action_scale = c.key_scale;
    // A case lists bare entries, separated by commas if there are several, and they are wrapped
    // into a whole manifest here.
    const auto manifest = manifest_of(std::string(R"({"policies":[)") + c.policies + "]}");
    const ResolvedPolicyParams r = policy.resolve_with_manifest(manifest);
    EXPECT_EQ(r.ground_pick_period, c.period);
    EXPECT_EQ(r.ground_pick_action_scale, c.scale);
    EXPECT_EQ(r.ground_pick_end_phase, c.end_phase);
    // Posture times follow other rules: the entry must be scripted with a posture_flag encoding,
    // and its mode does not matter, so a roller entry supplies 0.4 and 0.8 in walk mode. The first
    // match is final. If it gives no times, the defaults 1.0 and 2.0 apply even when a later entry
    // has some.
    EXPECT_EQ(r.posture_unwind_s, c.unwind);
    EXPECT_EQ(r.posture_ramp_s, c.ramp);
  }
}

// --- the installed set's file --------------------------------------------

TEST(PolicyResolution, BrokenManifestFileIsLikeNoManifest) {
  // Each text is wrong in one place, such as a null or repeated list, a stray comma after the end,
  // a misspelled mode, two idle numbers or a missing bracket. From the third on, they also
  // describe a hop skill, so a reader that kept the usable part would put hop in place of the
  // built-in skills and differ from the fallback.
  const char* broken[] = {
      R"({"policies":null})",
      R"({"policies":[],"policies":[]})",
      R"({"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1}]} ,)",
      R"({"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1,"mode":"Roller"}]})",
      R"({"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1,"command":{"idle":[0,0]}}]})",
      R"({"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1,"chain":null}]})",
      R"({"policies":[{"file":null,"kind":"episodic","duration_s":1}]})",
      R"({"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1})",
  };
  const ResolvedPolicyParams fallback = section(Mode::walk).resolve_with_manifest(std::nullopt);
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    // A folder for each text keeps the count of warnings below tied to that text alone.
    testing::ParamDir set;
    const auto path = set.write(text, "manifest.json");
    // Must be in place before the first read, since the warning is logged during the resolutions
    // below.
    zorl::log::Capture capture(zorl::log::Level::warn);
    for (int resolution = 0; resolution < 2; ++resolution) {
      EXPECT_EQ(section(Mode::walk).resolve_with_manifest(SetManifest::read_from(set.root())),
                fallback);
    }
    // One warning for the file, not one per resolution.
    const auto lines = capture.records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].field("path"), path.string());
    EXPECT_FALSE(lines[0].field("reason").value_or("").empty());
  }
}

TEST(PolicyResolution, ExtraKeysAndTrailingWhitespaceAreFine) {
  testing::ParamDir set;
  // Unknown keys are skipped at the top level, in an entry and inside command, even when null, a
  // value that the known key chain does not accept. The whitespace stands in an ordinary literal
  // because a raw one would keep the backslashes as text.
  set.write(R"({"v":1,"policies":[{"file":"hop.onnx","kind":"episodic","duration_s":1,
              "x":{"y":[]},"command":{"z":null}}]})"
            "\n \r\n\t",
            "manifest.json");
  const auto skills = section(Mode::walk).skills_with_manifest(SetManifest::read_from(set.root()));
  EXPECT_EQ(names(skills), (Names{"hop"}));
}

// --- small operations -----------------------------------------------------

TEST(SlotNames, NamesAndLookup) {
  EXPECT_EQ(SlotId::names_text(),
            "walk, stand, sitstand, ground_pick, kick_left, kick_right, roulade");
  for (SlotId slot : SlotId::all()) {
    EXPECT_EQ(SlotId::from_name(slot.name()), slot);
    EXPECT_EQ(fmt::format("{}", slot), slot.name());
  }
  // The lookup is exact: another letter case, a space on either side, the empty name, a mere
  // beginning or a file name all miss.
  for (const char* other : {"Walk", "WALK", " walk", "walk ", "", "kick", "roulade.onnx"}) {
    EXPECT_EQ(SlotId::from_name(other), std::nullopt) << other;
  }
}

TEST(SlotNames, SetSlotReplacesAndUnsetsTheKey) {
  PolicyParams policy;
  // Each slot gets a path made from its own name, so two slots wired to each other's members would
  // show up in the checks below.
  for (SlotId slot : SlotId::all()) policy.set_slot(slot, Path(std::string(slot.name()) + ".x"));
  EXPECT_EQ(policy.walk, Path("walk.x"));
  EXPECT_EQ(policy.stand, Path("stand.x"));
  EXPECT_EQ(policy.sitstand, Path("sitstand.x"));
  EXPECT_EQ(policy.ground_pick, Path("ground_pick.x"));
  EXPECT_EQ(policy.kick_left, Path("kick_left.x"));
  EXPECT_EQ(policy.kick_right, Path("kick_right.x"));
  EXPECT_EQ(policy.roulade, Path("roulade.x"));
  for (SlotId slot : SlotId::all()) policy.set_slot(slot, std::nullopt);
  // Equality with a fresh record shows that all seven keys are unset again and that no other field
  // was touched along the way.
  EXPECT_EQ(policy, PolicyParams{});
}

TEST(SlotNames, SlotPathBorrowsFromTheRecord) {
  PolicyParams policy;
  policy.stand = "s.onnx";
  policy.sitstand = "none";
  const ResolvedPolicyParams r = policy.resolve_with_manifest(std::nullopt);
  // Addresses are compared, not texts: slot_path points into the record, so its result is valid
  // only as long as r lives and the slot is not reset. walk is a plain path, while the other slots
  // are optionals and are dereferenced first.
  EXPECT_EQ(r.slot_path(SlotId::walk), &r.walk);
  EXPECT_EQ(r.slot_path(SlotId::stand), &*r.stand);
  EXPECT_EQ(r.slot_path(SlotId::sitstand), nullptr);
  EXPECT_EQ(r.slot_path(SlotId::ground_pick), &*r.ground_pick);
  EXPECT_EQ(r.slot_path(SlotId::kick_left), &*r.kick_left);
  EXPECT_EQ(r.slot_path(SlotId::kick_right), &*r.kick_right);
  EXPECT_EQ(r.slot_path(SlotId::roulade), &*r.roulade);
}

TEST(SkillModelPath, UnsetNoneAndWritten) {
  struct Case {
    OptPath path;
    OptPath model;
  };
  // Unset and empty are different things: an unset path leads to the file named after the skill in
  // the set folder, whereas an empty path is kept as empty. none, in any letter case, means that
  // there is no model.
  const Case cases[] = {
      {std::nullopt, SET + "hop.onnx"},
      {Path("nOnE"), std::nullopt},
      {Path("rel/h.onnx"), Path("rel/h.onnx")},
      {Path(""), Path("")},
  };
  for (const Case& c : cases) {
    SkillDef skill{.name = "hop", .path = c.path};
    EXPECT_EQ(skill.model_path(), c.model) << c.path.value_or("<unset>");
  }
}

}  // namespace
}  // namespace gaitd_params
