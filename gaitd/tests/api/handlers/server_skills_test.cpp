// robot.skills, robot.setSkill and robot.removeSkill over a real Unix socket,
// with the parameter file in a temporary folder.
#include "server_config_rig.hpp"

#include "testing/onnx_models.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gaitd/api/handlers/server_skills.hpp"

namespace gaitd {
namespace {

using test::accepted_because;
using test::ConfigRig;
using test::ConfigRigOptions;
using test::kAccepted;
using test::refused;
using zorl_control::policy::ConfiguredModels;

// Checks listing, setting and removing skills against a parameter file on disk. A listing merges
// the robot's own skills or its installed set with the file's entries; a change edits the file and
// queues a reload for the control loop. The tests therefore look at three things after a call: the
// reply, the file, and the pending change. This helper reads the file back through the parameter
// library. If loading fails it records a test failure and returns an empty list, so callers check
// the size before they index.
std::vector<gaitd_params::SkillDef> file_skills(const ConfigRig& rig) {
  auto params = gaitd_params::load(rig.params_path(), true);
  EXPECT_TRUE(params) << params.error().text();
  return params ? params->policy.skill : std::vector<gaitd_params::SkillDef>{};
}

// The three skills of a robot without an installed policy set, as listed.
const std::string kBuiltInListing =
    R"({"chain":true,"command":[0.0,0.0,0.0],"duration":1.0,"name":"roulade",)"
    R"("path":"/opt/robot/policies/current/roulade.onnx","unwind":[0.0,0.0,0.0],"unwind_s":0.0},)"
    R"({"chain":false,"command":[0.0,0.0,0.0],"duration":0.5,"name":"kick_left",)"
    R"("path":"/opt/robot/policies/current/ball_kick_left.onnx","unwind":[0.0,0.0,0.0],"unwind_s":0.0},)"
    R"({"chain":false,"command":[0.0,0.0,0.0],"duration":0.5,"name":"kick_right",)"
    R"("path":"/opt/robot/policies/current/ball_kick_right.onnx","unwind":[0.0,0.0,0.0],"unwind_s":0.0})";

// The skills come from the robot's defaults, while the built_in names come from the loaded models,
// so the two halves of the reply vary independently.
TEST(Skills, ListTheRobotsSkillsWithoutAFile) {
  ConfigRig rig;
  rig.shared().models.emplace(ConfiguredModels{.sitstand = "sitstand.onnx",
                                               .ground_pick = "ground_pick.onnx",
                                               .skills = {"roulade", "kick_left", "kick_right"}});
  EXPECT_EQ(rig.call("robot.skills"),
            R"({"built_in":["ground_pick","sit_toggle"],"skills":[)" + kBuiltInListing + "]}");

  // A file that does not read counts as none.
  rig.write_params("[policy\n");
  // With no model in either slot the built_in member disappears from the reply instead of being an
  // empty list.
  rig.shared().models.emplace(ConfiguredModels{});
  EXPECT_EQ(rig.call("robot.skills"), R"({"skills":[)" + kBuiltInListing + "]}");
}

// An installed set replaces the three default skills, and the file can then change single values
// of its entries.
TEST(Skills, ListTheInstalledSetMergedWithTheFile) {
  // Two policies of different kinds: only the episodic wave is listed as a skill, the locomotion
  // one is not.
  auto set = gaitd_params::SetManifest::from_json(
      R"({"policies":[{"file":"wave.onnx","kind":"episodic","duration_s":2.0},)"
      R"({"file":"walk.onnx","kind":"locomotion"}]})");
  ASSERT_TRUE(set) << set.error().text;
  ConfigRig rig(ConfigRigOptions{.installed_set = *set});
  const std::string wave =
      R"({"chain":false,"command":[0.0,0.0,0.0],"duration":2.0,"name":"wave",)"
      R"("path":"/opt/robot/policies/current/wave.onnx","unwind":[0.0,0.0,0.0],"unwind_s":0.0})";
  // The set's default slots hold a ground_pick and a sitstand model.
  const std::string built_in = R"({"built_in":["ground_pick","sit_toggle"],)";
  EXPECT_EQ(rig.call("robot.skills"), built_in + R"("skills":[)" + wave + "]}");

  // The entry gives no path, so the listing keeps the one from the set. The duration changes from
  // 2.0 to 3.0, and the overridden mark appears.
  rig.write_params("[[policy.skill]]\nname = \"wave\"\nduration = 3.0\n");
  EXPECT_EQ(rig.call("robot.skills"),
            built_in +
                R"("skills":[{"chain":false,"command":[0.0,0.0,0.0],"duration":3.0,"name":"wave",)"
                R"("overridden":true,"path":"/opt/robot/policies/current/wave.onnx",)"
                R"("unwind":[0.0,0.0,0.0],"unwind_s":0.0}]})");
}

// Calls the function directly, as the result depends on the models alone. A configured skill with
// the name of a built-in one hides that name and leaves the other in place.
TEST(Skills, BuiltInSkillsNeedTheirSlotAndAFreeName) {
  struct Case {
    const char* label;
    ConfiguredModels models;
    std::vector<std::string> built_in;
  };
  const std::vector<Case> cases = {
      {"both slots",
       {.sitstand = "s.onnx", .ground_pick = "g.onnx"},
       {"ground_pick", "sit_toggle"}},
      {"no slots", {.skills = {"roulade"}}, {}},
      {"sitstand only", {.sitstand = "s.onnx"}, {"sit_toggle"}},
      {"name taken by a configured skill",
       {.sitstand = "s.onnx", .ground_pick = "g.onnx", .skills = {"ground_pick"}},
       {"sit_toggle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(skills::built_in_skills(c.models), c.built_in);
  }
}

// One rig serves all the refusals, so the checks at the end cover every call made before them.
TEST(SetSkill, RefusalsWriteNothingAndQueueNothing) {
  ConfigRig rig;
  const std::string missing = (rig.folder() / "missing.onnx").string();
  // The file exists but holds plain text, which gets past the check for a missing file and fails
  // on loading.
  const std::string junk = rig.folder().write("junk.onnx", "not a model").string();
  struct Case {
    const char* label;
    std::string params;
    std::string reason;
  };
  // The ground_pick row has no duration and still gets the answer about its name, so reserved
  // names are checked before durations. Roulade already exists and would not need a duration, but
  // a zero that is given is refused all the same. A name of spaces and a tab counts as blank.
  const std::vector<Case> cases = {
      {"blank name", R"({"name":" \t ","duration":1})",
       "a skill needs a name; it is what `robot.do` asks for"},
      {"sit_toggle", R"({"name":"sit_toggle","duration":1})",
       "sit_toggle is driven by the robot itself and cannot be a table entry"},
      {"ground_pick", R"({"name":"ground_pick"})",
       "ground_pick is driven by the robot itself and cannot be a table entry"},
      {"new without duration", R"({"name":"hop"})",
       "hop is new here, so it needs a duration — how long it runs, in seconds"},
      {"zero duration", R"({"name":"hop","duration":0})",
       "a skill's duration must be more than zero"},
      {"negative duration", R"({"name":"hop","duration":-0.5})",
       "a skill's duration must be more than zero"},
      {"existing skill set to zero", R"({"name":"roulade","duration":0})",
       "a skill's duration must be more than zero"},
      {"missing model", R"({"name":"hop","duration":1,"path":")" + missing + R"("})",
       "no such file: " + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rig.call("robot.setSkill", c.params), refused(c.reason));
  }
  // A file that is no model is refused with the loader's text.
  const std::string reply =
      rig.call("robot.setSkill", R"({"name":"hop","duration":1,"path":")" + junk + R"("})");
  // Only the start is compared, since the rest is the loader's own wording.
  EXPECT_TRUE(reply.starts_with(R"({"accepted":false,"reason":"loading )" + junk + ": ")) << reply;

  // The rig began without a parameter file, so its absence shows that none of the refused calls
  // created one.
  EXPECT_FALSE(std::filesystem::exists(rig.params_path()));
  EXPECT_EQ(rig.pending_change(), "nothing");
}

// Follows one file through three calls: a new skill, a partial change to it, and a default skill
// switched off. Each step relies on what the earlier ones wrote.
TEST(SetSkill, WritesTheEntryKeepsWhatIsNotGivenAndReloads) {
  // Disabled policies still take the table, for the next enable.
  ConfigRig rig(ConfigRigOptions{.params = [](auto& p) { p.policy.enabled = false; }});
  // A real model is needed because setting a path makes the call load the file.
  auto model =
      ::testing::make_model(rig.folder().path(), "hop.onnx", ::testing::ModelKind::feed_forward);
  ASSERT_TRUE(model) << model.error().text;
  const std::string path = model->path.string();
  // The note and the pad table have nothing to do with the skill entry; the note is checked again
  // later to show that edits keep the rest of the file.
  rig.write_params("# the operator's note\n[pad]\nx = \"hop\"\n");

  EXPECT_EQ(
      rig.call("robot.setSkill", R"({"name":"hop","duration":1.5,"command":[0.2,0,0],"path":")" +
                                     path + R"(","gain_ratio":0.7})"),
      kAccepted);
  EXPECT_EQ(rig.pending_change(), "reload");
  // The members not sent keep the struct's defaults, so this also checks that nothing extra was
  // written.
  gaitd_params::SkillDef hop{.name = "hop",
                             .path = model->path,
                             .duration = 1.5,
                             .command = {0.2, 0.0, 0.0},
                             .params = {.gain_ratio = 0.7}};
  EXPECT_EQ(file_skills(rig), std::vector{hop});

  // A second call changes only what it names.
  EXPECT_EQ(rig.call("robot.setSkill",
                     R"({"name":"hop","chain":true,"unwind_s":0.5,"unwind":[0,0,0.1]})"),
            kAccepted);
  hop.chain = true;
  hop.unwind_s = 0.5;
  hop.unwind = {0.0, 0.0, 0.1};
  EXPECT_EQ(file_skills(rig), std::vector{hop});
  EXPECT_EQ(rig.pending_change(), "reload");
  // The operator's comment is still the first line after two edits, so the file is changed in
  // place and not written out afresh from the parsed values.
  EXPECT_TRUE(rig.params_text().starts_with("# the operator's note\n")) << rig.params_text();

  // An existing skill switched off needs no model check.
  EXPECT_EQ(rig.call("robot.setSkill", R"({"name":"roulade","path":"none"})"), kAccepted);
  // The call gave only a name and a path. The entry still holds the duration of 1.0 and the chain
  // flag of the default roulade, so the defaults were copied into it, and it comes after hop.
  const auto written = file_skills(rig);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].name, "roulade");
  EXPECT_EQ(written[1].duration, 1.0);
  EXPECT_TRUE(written[1].chain);

  // The listing marks the file's entries; roulade is off, so not listed.
  EXPECT_EQ(
      rig.call("robot.skills"),
      R"({"skills":[{"chain":false,"command":[0.0,0.0,0.0],"duration":0.5,"name":"kick_left",)"
      R"("path":"/opt/robot/policies/current/ball_kick_left.onnx","unwind":[0.0,0.0,0.0],"unwind_s":0.0},)"
      R"({"chain":false,"command":[0.0,0.0,0.0],"duration":0.5,"name":"kick_right",)"
      R"("path":"/opt/robot/policies/current/ball_kick_right.onnx","unwind":[0.0,0.0,0.0],"unwind_s":0.0},)"
      R"({"chain":true,"command":[0.2,0.0,0.0],"duration":1.5,"gain_ratio":0.7,"name":"hop","overridden":true,)"
      R"("path":")" +
          path + R"(","unwind":[0.0,0.0,0.1],"unwind_s":0.5}]})");
}

// A name is written as one TOML string, whatever it holds.
TEST(SetSkill, NamesCannotWriteOtherKeys) {
  // The name closes its own quote and goes on with a bus table on new lines. Pasted into the file
  // unescaped, it would set a second port.
  ConfigRig rig;
  rig.write_params("[bus]\nport = \"/dev/ttyS2\"\n");
  const std::string name = "x\"\n[bus]\nport = \"/dev/evil\"\n#";
  // Built as a JSON object so that the writer escapes the quotes and line breaks. The path of none
  // avoids the need for a model file.
  json::Object params{{"name", name}, {"duration", 1.0}, {"path", "none"}};
  EXPECT_EQ(rig.call("robot.setSkill", json::to_string(params)), kAccepted);
  auto loaded = gaitd_params::load(rig.params_path(), true);
  ASSERT_TRUE(loaded) << loaded.error().text() << "\n" << rig.params_text();
  // The port keeps its value and the name reads back unchanged, line breaks included.
  EXPECT_EQ(loaded->bus.port, "/dev/ttyS2");
  ASSERT_EQ(loaded->policy.skill.size(), 1u);
  EXPECT_EQ(loaded->policy.skill[0].name, name);
}

// Covers a name that is absent, a name that occurs twice, and a file that cannot be parsed.
TEST(RemoveSkill, AbsentNamesLeaveTheFileAsItWas) {
  ConfigRig rig(ConfigRigOptions{.params = [](auto& p) { p.policy.enabled = false; }});
  // Two hop entries stand around a skip entry, so a removal that stops at the first match, or cuts
  // too much, would show.
  const std::string text =
      "[policy]\n# keep me\n[[policy.skill]]\nname = \"hop\"\nduration = 2.0\n"
      "[[policy.skill]]\nname = \"skip\"\nduration = 1.0\n[[policy.skill]]\nname = \"hop\"\n"
      "duration = 3.0\n";
  rig.write_params(text);

  // Removing what is not there counts as accepted, with a reason, and neither rewrites the file
  // nor queues a reload.
  EXPECT_EQ(rig.call("robot.removeSkill", R"({"name":"jump"})"),
            accepted_because("no configured skill called jump"));
  EXPECT_EQ(rig.params_text(), text);
  EXPECT_EQ(rig.pending_change(), "nothing");

  // Every entry of the name goes, and the loop reloads.
  EXPECT_EQ(rig.call("robot.removeSkill", R"({"name":"hop"})"), kAccepted);
  // Both hop entries are gone and skip, which stood between them, remains.
  const auto left = file_skills(rig);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "skip");
  EXPECT_EQ(rig.pending_change(), "reload");

  // A file that does not read is refused with the library's text and kept.
  rig.write_params("[policy\n");
  const std::string reply = rig.call("robot.removeSkill", R"({"name":"skip"})");
  EXPECT_TRUE(reply.starts_with(R"({"accepted":false,"reason":")")) << reply;
  // An unreadable file is left exactly as it was, so the operator can still repair it, and the
  // refused call queues nothing.
  EXPECT_EQ(rig.params_text(), "[policy\n");
  EXPECT_EQ(rig.pending_change(), "nothing");
}

}  // namespace
}  // namespace gaitd
