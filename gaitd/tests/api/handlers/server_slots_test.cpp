// robot.policies, robot.loadPolicy and robot.reloadPolicies over a real Unix
// socket, with the parameter file in a temporary folder.
#include "server_config_rig.hpp"

#include "testing/onnx_models.hpp"

#include <zorl/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gaitd/api/handlers/server_slots.hpp"

namespace gaitd {
namespace {

using test::accepted_because;
using test::ConfigRig;
using test::ConfigRigOptions;
using test::kAccepted;
using test::refused;
using zorl_control::policy::PolicySlot;

// Reads one slot back through the parameter loader, so a check sees what the file means and not
// just its text. The caller picks the slot with a pointer to member. An unset slot gives nullopt.
// A file that does not load gives a made-up path holding the error text, which equals neither
// nullopt nor an expected path, so the failed check prints the cause.
std::optional<std::filesystem::path> file_slot(
    const ConfigRig& rig, std::optional<std::filesystem::path> gaitd_params::PolicyParams::*slot) {
  auto params = gaitd_params::load(rig.params_path(), true);
  if (!params) return std::filesystem::path("unreadable: " + params.error().text());
  return params->policy.*slot;
}

// Compared as whole text, for both robot.loadPolicy and robot.reloadPolicies.
constexpr const char* kPoliciesOff =
    "policies are disabled on this robot; set [policy] enabled = true first";

// `params` is the raw JSON sent with the call and `reason` is the complete text expected back, so
// a change of wording in the daemon has to be made here too.
struct RefusalCase {
  const char* label;
  std::string params;
  std::string reason;
};

// The calls share one rig that starts without a parameter file. A single check at the end
// therefore covers them all: a file or a queued change left by any refusal would still be there.
TEST(LoadPolicy, RefusalsWriteNothingAndQueueNothing) {
  ConfigRig rig;
  // Absolute but never created, so the request gets past the absolute-path check and fails only
  // when the model is opened.
  const std::string missing = (rig.folder() / "missing.onnx").string();
  // The two spellings of none show that this word is matched whatever its case, while Walk shows
  // that slot names are not. Leaving out both members is a valid request, a reset of every slot,
  // so only a path on its own is refused for lacking a slot.
  const std::vector<RefusalCase> cases = {
      {"walk switched off", R"({"slot":"walk","path":"none"})",
       "the walking policy cannot be switched off — it is what every other slot falls back to. "
       "`policy reset walk` returns it to this robot's own"},
      {"walk switched off in capitals", R"({"slot":"walk","path":"NONE"})",
       "the walking policy cannot be switched off — it is what every other slot falls back to. "
       "`policy reset walk` returns it to this robot's own"},
      {"relative path", R"({"slot":"walk","path":"models/w.onnx"})",
       "models/w.onnx is not an absolute path"},
      {"slot in the wrong case", R"({"slot":"Walk"})",
       "no policy slot named Walk; expected one of walk, stand, sitstand, ground_pick, kick_left, "
       "kick_right, roulade"},
      {"path without slot", R"({"path":"/m/w.onnx"})",
       "a path needs a slot; omit both to reset every slot to its default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rig.call("robot.loadPolicy", c.params), refused(c.reason));
  }

  // A model that cannot be opened is refused with the loader's own text.
  const std::string reply =
      rig.call("robot.loadPolicy", R"({"slot":"stand","path":")" + missing + R"("})");
  // Only the start is compared, up to the colon after the path; what follows is the cause reported
  // for the failed open, which this test does not fix.
  EXPECT_TRUE(reply.starts_with(R"({"accepted":false,"reason":"reading )" + missing + ": "))
      << reply;

  EXPECT_FALSE(std::filesystem::exists(rig.params_path()));
  EXPECT_EQ(rig.pending_change(), "nothing");
}

// A file the library will not rewrite stays as it was, and the loop is not asked.
TEST(ConfigCalls, AFileThatDoesNotReadIsKeptAndNothingQueued) {
  ConfigRig rig;
  // The table header is never closed, so the file cannot be parsed.
  rig.write_params("[policy\n");
  const std::string starts = R"({"accepted":false,"reason":")" + rig.params_path().string();
  // One slot, every slot and a skill: three requests that each need the file. The empty request
  // matters most, since the slots already run their defaults and it could otherwise be answered as
  // nothing to do; the unreadable file has to be noticed first.
  for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
           {"robot.loadPolicy", R"({"slot":"stand","path":"none"})"},
           {"robot.loadPolicy", "{}"},
           {"robot.setSkill", R"({"name":"hop","duration":1,"path":"none"})"}}) {
    SCOPED_TRACE(method + " " + params);
    const std::string reply = rig.call(method, params);
    EXPECT_TRUE(reply.starts_with(starts)) << reply;
  }
  // Compared byte for byte: a refused call may not repair, reformat or empty what the user wrote.
  EXPECT_EQ(rig.params_text(), "[policy\n");
  EXPECT_EQ(rig.pending_change(), "nothing");
}

// Fixes the order of the checks. Errors in the request itself are reported before the disabled
// switch, so a caller with a bad slot name hears about the name even on a robot where no policy
// can be loaded.
TEST(LoadPolicy, DisabledPoliciesRefuseAfterTheParamsChecks) {
  ConfigRig rig(ConfigRigOptions{.params = [](auto& p) { p.policy.enabled = false; }});
  const std::vector<RefusalCase> cases = {
      {"reset all", "{}", kPoliciesOff},
      {"one slot", R"({"slot":"stand"})", kPoliciesOff},
      {"path without slot comes first", R"({"path":"/m/w.onnx"})",
       "a path needs a slot; omit both to reset every slot to its default"},
      {"bad slot comes first", R"({"slot":"hop"})",
       "no policy slot named hop; expected one of walk, stand, sitstand, ground_pick, kick_left, "
       "kick_right, roulade"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rig.call("robot.loadPolicy", c.params), refused(c.reason));
  }
  // This call is made without parameters, so there is no earlier refusal to come before the
  // switch.
  EXPECT_EQ(rig.call("robot.reloadPolicies"), refused(kPoliciesOff));
  EXPECT_EQ(rig.pending_change(), "nothing");
}

// Separates two questions that one request raises: whether the running slots must change, and
// whether the file must. Here the slots never need to, so nothing is queued, but the third call
// still has to correct the file.
TEST(LoadPolicy, NothingToDoIsSaidLoggedAndRecorded) {
  ConfigRig rig;
  zorl::log::Capture capture;

  // The default slots already run; no file is made for it.
  EXPECT_EQ(rig.call("robot.loadPolicy"),
            accepted_because("every slot is already this robot's own policy"));
  // With a slot named, the reason speaks of that slot alone; the table as a whole is not
  // mentioned.
  EXPECT_EQ(rig.call("robot.loadPolicy", R"({"slot":"stand"})"),
            accepted_because("stand is already this robot's own policy"));
  EXPECT_FALSE(std::filesystem::exists(rig.params_path()));

  // A file that says otherwise is brought in line, and the reply says so.
  rig.write_params("# mine\n[policy]\nstand = \"none\"\nkick_left = \"/m/k.onnx\"\n");
  EXPECT_EQ(rig.call("robot.loadPolicy"),
            accepted_because("every slot is already this robot's own policy; " +
                             rig.params_path().string() + " now says so too"));
  // nullopt means the key has no value any more, which is how the file says "this robot's own
  // policy". A reset does not write the default model's path.
  EXPECT_EQ(file_slot(rig, &gaitd_params::PolicyParams::stand), std::nullopt);
  EXPECT_EQ(file_slot(rig, &gaitd_params::PolicyParams::kick_left), std::nullopt);
  // The user's comment survives, so the file is edited and not written anew from the loaded
  // values.
  EXPECT_TRUE(rig.params_text().starts_with("# mine\n")) << rig.params_text();

  const auto logged = capture.with_message("policy load: nothing to do");
  // One entry for each of the three calls above, in order. It has to be an ASSERT because the
  // entries are indexed below.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].level, zorl::log::Level::info);
  EXPECT_EQ(logged[0].target, "gaitd");
  EXPECT_EQ(logged[0].field("reason"), "every slot is already this robot's own policy");
  // `recorded` tells whether the file was changed: false for the first call, which found no file,
  // and true for the third, which cleared two overrides.
  EXPECT_EQ(logged[0].field("recorded"), "false");
  EXPECT_EQ(logged[2].field("recorded"), "true");
  EXPECT_EQ(rig.pending_change(), "nothing");
}

TEST(LoadPolicy, ChangesAreWrittenThenQueued) {
  ConfigRig rig;
  // A real model is needed because a path is opened before the request is accepted, as the refusal
  // of a missing file shows.
  auto model =
      ::testing::make_model(rig.folder().path(), "w.onnx", ::testing::ModelKind::feed_forward);
  ASSERT_TRUE(model) << model.error().text;
  // Pasted into the JSON below without escaping, so the temporary folder's path must hold no
  // quotes or backslashes.
  const std::string path = model->path.string();

  EXPECT_EQ(rig.call("robot.loadPolicy", R"({"slot":"walk","path":")" + path + R"("})"), kAccepted);
  // By the time the reply arrives both effects can be seen: the file names the model and the
  // change waits for the loop.
  EXPECT_EQ(file_slot(rig, &gaitd_params::PolicyParams::walk), model->path);
  EXPECT_EQ(rig.pending_change(), "walk <- " + path);

  EXPECT_EQ(rig.call("robot.loadPolicy", R"({"slot":"stand","path":"none"})"), kAccepted);
  // Switching a slot off is stored as the word none, which differs from nullopt: the first leaves
  // the slot without a policy, the second returns it to the robot's own.
  EXPECT_EQ(file_slot(rig, &gaitd_params::PolicyParams::stand), "none");
  EXPECT_EQ(rig.pending_change(), "stand <- none");

  // Once the loop runs the model, asking again only says so.
  auto rows = *rig.shared().slot_sources.load();
  // The test plays the loop's part by publishing the rows it would show after both changes. The
  // indexes rely on walk and stand being the first two slots. A slot switched off has no path and
  // no origin but still counts as overridden.
  rows[0] = PolicySlot{"walk", path, "local", true, std::nullopt};
  rows[1] = PolicySlot{"stand", std::nullopt, std::nullopt, true, std::nullopt};
  rig.shared().slot_sources.emplace(rows);
  EXPECT_EQ(rig.call("robot.loadPolicy", R"({"slot":"walk","path":")" + path + R"("})"),
            accepted_because("walk is already running " + path));
  // The previous read gave "stand <- none" and this one gives "nothing", so reading takes the
  // change out and each check sees only what came after the last one.
  EXPECT_EQ(rig.pending_change(), "nothing");

  // Resets of overridden slots go to the loop.
  EXPECT_EQ(rig.call("robot.loadPolicy", R"({"slot":"stand"})"), kAccepted);
  // The published rows are not updated by this reset. Both slots still show as overridden, which
  // is why the reset of every slot below is again accepted and queued instead of being answered as
  // nothing to do.
  EXPECT_EQ(file_slot(rig, &gaitd_params::PolicyParams::stand), std::nullopt);
  EXPECT_EQ(rig.pending_change(), "stand reset");
  EXPECT_EQ(rig.call("robot.loadPolicy"), kAccepted);
  EXPECT_EQ(file_slot(rig, &gaitd_params::PolicyParams::walk), std::nullopt);
  EXPECT_EQ(rig.pending_change(), "all slots reset");

  // A reload names no slot and is queued whatever the rows say.
  EXPECT_EQ(rig.call("robot.reloadPolicies"), kAccepted);
  EXPECT_EQ(rig.pending_change(), "reload");
}

// Checks the rule behind the "already running" replies. A row with an error matches no request, so
// asking again for a model that failed is a fresh attempt. Without an error, a reset matches a row
// that is not overridden, and a path matches a row with the same path.
TEST(SlotRowMatches, ErrorsNeverMatchResetsWantTheOwnModel) {
  struct Case {
    const char* label;
    std::optional<std::filesystem::path> requested;
    PolicySlot row;
    bool matches;
  };
  // The row members are slot, path, origin, overridden and error, in that order. The two cases
  // with a problem would match if the error were ignored.
  const std::vector<Case> cases = {
      {"reset of an own slot", std::nullopt, {"walk", "/o/w.onnx", "official", false, {}}, true},
      {"reset of an overridden slot",
       std::nullopt,
       {"walk", "/m/w.onnx", "local", true, {}},
       false},
      {"reset of a slot with a problem",
       std::nullopt,
       {"walk", "/o/w.onnx", "official", false, "reading /o/w.onnx: gone"},
       false},
      {"the running path", "/m/w.onnx", {"walk", "/m/w.onnx", "local", true, {}}, true},
      {"another path", "/m/x.onnx", {"walk", "/m/w.onnx", "local", true, {}}, false},
      {"a path for an empty slot", "/m/s.onnx", {"stand", {}, {}, true, {}}, false},
      {"the running path with a problem",
       "/m/w.onnx",
       {"walk", "/m/w.onnx", "local", true, "loading /m/w.onnx: bad"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(slots::slot_row_matches(c.requested, c.row), c.matches);
  }
}

// Compares the whole reply text, so member names, their alphabetical order and the use of null are
// all fixed for clients.
TEST(Policies, ShowTheSlotTableWithNullsAndOptionalMembers) {
  ConfigRig rig;
  SharedState& shared = rig.shared();
  // The second row has no path or origin but does have an error. Inside a row such gaps are sent
  // as null, so each row carries the same five members.
  shared.slot_sources.emplace(std::vector<PolicySlot>{
      {"walk", "/m/w.onnx", "local", true, std::nullopt},
      {"stand", std::nullopt, std::nullopt, false, "reading /m/s.onnx: gone"}});
  shared.models.emplace(zorl_control::policy::ConfiguredModels{.skills = {"roulade", "hop"}});
  shared.change_error.emplace("stand <- /m/s.onnx: reading /m/s.onnx: gone");
  shared.homed.store(true);
  // The reply names this mode "roller", without the spin part of the constant.
  shared.locomotion_mode.store(zorl_control::policy::MODE_ROLLER_SPIN);
  EXPECT_EQ(
      rig.call("robot.policies"),
      R"({"change_error":"stand <- /m/s.onnx: reading /m/s.onnx: gone","enabled":true,"homed":true,)"
      R"("mode":"roller","sitting":false,"skills":["roulade","hop"],"slots":[)"
      R"({"error":null,"origin":"local","overridden":true,"path":"/m/w.onnx","slot":"walk"},)"
      R"({"error":"reading /m/s.onnx: gone","origin":null,"overridden":false,"path":null,"slot":"stand"}]})");

  // The same server in a second state. Now `change_error` and `skills` are left out of the reply
  // altogether, while `slots` stays as an empty array. `homed` is not touched again and so remains
  // true.
  shared.change_error.emplace("");
  shared.models.emplace(zorl_control::policy::ConfiguredModels{});
  shared.slot_sources.emplace(std::vector<PolicySlot>{});
  shared.locomotion_mode.store(zorl_control::policy::MODE_WALK);
  shared.sitting.store(true);
  EXPECT_EQ(rig.call("robot.policies"),
            R"({"enabled":true,"homed":true,"mode":"walk","sitting":true,"slots":[]})");
}

}  // namespace
}  // namespace gaitd
