// pad.bindings and pad.bind over a real Unix socket, with the parameter file
// in a temporary folder.
#include "server_config_rig.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gaitd/api/handlers/bindable_skills.hpp"
#include "gaitd/api/handlers/server_bindings.hpp"
#include "gaitd_params/binding_edit.hpp"

namespace gaitd {
namespace {

using test::accepted_because;
using test::ConfigRig;
using test::kAccepted;
using test::refused;
using zorl_control::policy::ConfiguredModels;

// A robot with its slot models, and roulade not among its skills.
const ConfiguredModels kNoRoulade{.sitstand = "sitstand.onnx",
                                  .ground_pick = "ground_pick.onnx",
                                  .skills = {"kick_left", "kick_right"}};

// Defaults are shown as rows whether or not the robot can run them: roulade keeps its row and
// gains an error, while sit_toggle has none because a sitstand model is configured.
TEST(PadBindings, WithoutAFileShowTheDefaultsAndWhatIsMissing) {
  ConfigRig rig;
  rig.shared().models.emplace(kNoRoulade);
  const std::string defaults =
      R"({"bindings":[{"button":"a","overridden":false,"skill":"ground_pick"},)"
      R"({"button":"x","error":"this robot has no skill called roulade","overridden":false,"skill":"roulade"},)"
      R"({"button":"lb","overridden":false,"skill":"kick_left"},)"
      R"({"button":"rb","overridden":false,"skill":"kick_right"},)"
      R"({"button":"dpad_down","overridden":false,"skill":"sit_toggle"}]})";
  EXPECT_EQ(rig.call("pad.bindings"), defaults);

  // A file that does not read shows the defaults too.
  rig.write_params("[pad]\na = 3\n");
  // The integer for a is the wrong type, and no trace of it reaches the reply.
  EXPECT_EQ(rig.call("pad.bindings"), defaults);
}

TEST(PadBindings, RowsMarkChangesAndUnknownSkills) {
  gaitd_params::PadParams current;
  current.a = "hop";
  // Empty means unbound, so this row is marked overridden but carries no error, although the empty
  // name is not in the skill list.
  current.x = "";
  current.lb = "kick_right";
  // overridden compares with the defaults passed here, and error looks in the list passed last, so
  // the two are independent: hop has both, lb just the first.
  const auto rows = json::to_string(bindings::pad_binding_rows(
      current, gaitd_params::PadParams::defaults(), {"kick_right", "sit_toggle"}));
  EXPECT_EQ(
      rows,
      R"([{"button":"a","error":"this robot has no skill called hop","overridden":true,"skill":"hop"},)"
      R"({"button":"x","overridden":true,"skill":""},)"
      R"({"button":"lb","overridden":true,"skill":"kick_right"},)"
      R"({"button":"rb","overridden":false,"skill":"kick_right"},)"
      R"({"button":"dpad_down","overridden":false,"skill":"sit_toggle"}])");
}

TEST(PadBindings, BindableSkillsFollowTheSlotsThenTheSkills) {
  // The slot skills come first by fixed names, ground_pick and then sit_toggle from the sitstand
  // model; an unset slot adds nothing.
  EXPECT_EQ(bindable_skills(kNoRoulade),
            (std::vector<std::string>{"ground_pick", "sit_toggle", "kick_left", "kick_right"}));
  EXPECT_EQ(bindable_skills(ConfiguredModels{.skills = {"hop"}}),
            (std::vector<std::string>{"hop"}));
}

TEST(PadBind, RefusalsAndNoOpsLeaveTheFileUnwritten) {
  ConfigRig rig;
  // With no sitstand model sit_toggle is not on offer, though it is the default of dpad_down.
  rig.shared().models.emplace(ConfiguredModels{.ground_pick = "g.onnx", .skills = {"roulade"}});
  struct Case {
    const char* label;
    std::string params;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"unknown button", R"({"button":"start","skill":"roulade"})",
       refused("no bindable button called start; expected one of a, x, lb, rb, dpad_down")},
      {"button in capitals", R"({"button":"A"})",
       refused("no bindable button called A; expected one of a, x, lb, rb, dpad_down")},
      {"skill the robot lacks", R"({"button":"a","skill":"hop"})",
       refused("this robot has no skill called hop — it has ground_pick, roulade")},
      {"sit_toggle without a sitstand model", R"({"button":"dpad_down","skill":"sit_toggle"})",
       refused("this robot has no skill called sit_toggle — it has ground_pick, roulade")},
      {"already bound", R"({"button":"a","skill":"ground_pick"})",
       accepted_because("a already runs ground_pick")},
      {"back to a default it already has", R"({"button":"x"})",
       accepted_because("x already runs roulade")},
  };
  // The cases share a rig and its file, so one check after the loop covers them: a write by one of
  // them would leave the file there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rig.call("pad.bind", c.params), c.reply);
  }
  EXPECT_FALSE(std::filesystem::exists(rig.params_path()));

  // Replaces the earlier models, leaving an empty list, which the refusal words as none.
  rig.shared().models.emplace(ConfiguredModels{});
  EXPECT_EQ(rig.call("pad.bind", R"({"button":"lb","skill":"hop"})"),
            refused("this robot has no skill called hop — it has none"));
}

TEST(PadBind, WritesTheBindingAndNothingElse) {
  ConfigRig rig;
  rig.shared().models.emplace(kNoRoulade);
  // The comment line and the binding of x are there to be kept while other buttons are edited.
  rig.write_params("# pads\n[pad]\nx = \"kick_left\"\n");

  EXPECT_EQ(rig.call("pad.bind", R"({"button":"a","skill":"kick_right"})"), kAccepted);
  // Read from disk, not through the API, to show that the accepted call had already written the
  // file.
  auto pad = gaitd_params::read_path(rig.params_path());
  ASSERT_TRUE(pad) << pad.error().text;
  EXPECT_EQ(pad->a, "kick_right");

  // Without a skill the button goes back to its default, whatever the
  // robot has; an empty skill unbinds it.
  EXPECT_EQ(rig.call("pad.bind", R"({"button":"x"})"),
            refused("this robot has no skill called roulade — it has ground_pick, sit_toggle, "
                    "kick_left, kick_right"));
  EXPECT_EQ(rig.call("pad.bind", R"({"button":"lb","skill":""})"), kAccepted);

  // x still has kick_left because the reset to roulade was refused without a write; lb is
  // overridden with no error since it is unbound.
  EXPECT_EQ(rig.call("pad.bindings"),
            R"({"bindings":[{"button":"a","overridden":true,"skill":"kick_right"},)"
            R"({"button":"x","overridden":true,"skill":"kick_left"},)"
            R"({"button":"lb","overridden":true,"skill":""},)"
            R"({"button":"rb","overridden":false,"skill":"kick_right"},)"
            R"({"button":"dpad_down","overridden":false,"skill":"sit_toggle"}]})");
  EXPECT_TRUE(rig.params_text().starts_with("# pads\n")) << rig.params_text();
  // Bindings never reach the loop.
  EXPECT_FALSE(rig.intents().take_slot_change());
}

TEST(PadBind, AnUnreadableFileIsReportedByTheWrite) {
  ConfigRig rig;
  rig.shared().models.emplace(kNoRoulade);
  rig.write_params("[pad]\na = 3\n");
  const std::string reply = rig.call("pad.bind", R"({"button":"a","skill":"kick_left"})");
  // The reason opens with the file's path; what follows is left open, so the test does not depend
  // on the parser's wording.
  EXPECT_TRUE(reply.starts_with(R"({"accepted":false,"reason":")" + rig.params_path().string()))
      << reply;
  // A refused edit must leave the file as it was, since writing defaults over it would lose what
  // the user had typed.
  EXPECT_EQ(rig.params_text(), "[pad]\na = 3\n");
}

}  // namespace
}  // namespace gaitd
