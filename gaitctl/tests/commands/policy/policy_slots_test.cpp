// The policy slots: gaitd's slot and skill records, the listing, telling
// when a change has shown, and `policy list`, `load` and `reset` against a
// stand-in gaitd and patchd and against the real daemon on its fake body.
#include <gaitctl/commands/policy/policy_listing.hpp>
#include <gaitctl/commands/policy/policy_source.hpp>
#include <gaitctl/commands/policy/slot_change.hpp>
#include <gaitctl/daemon_client.hpp>
#include <json/reader.hpp>
#include <zorl/clock.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../rpc/tests/reply_reading.hpp"
#include "gaitctl_run.hpp"
#include "gaitd_runs.hpp"
#include "testing/program_process.hpp"

namespace {

using gaitctl::ToolError;
using gaitctl::policy::SlotId;
using gaitctl_test::answers;
using gaitctl_test::answers_in_turn;
using gaitctl_test::gaitctl;
using gaitctl_test::methods_sent;
using gaitctl_test::params_sent;
using rpc_test::reply_record;
using rpc_test::reply_refusal;
using testing::FakeDaemon;

rpc::SkillParams skill(std::string name, std::optional<double> duration = std::nullopt) {
  rpc::SkillParams skill;
  skill.name = std::move(name);
  skill.duration = duration;
  return skill;
}

TEST(PolicyRecords, ReadLeniently) {
  EXPECT_EQ(reply_record<rpc::PoliciesResult>("{}"), rpc::PoliciesResult{});
  // A record may also come as an array, filled by position: slot, path, origin, overridden, error.
  // The array may stop early, so an empty one gives a slot with all defaults, and the four values
  // here leave `error` unset.
  EXPECT_EQ(
      reply_record<rpc::PoliciesResult>(R"({"slots":[[], ["walk","/w.onnx",null,true]]})").slots,
      (std::vector<rpc::PolicySlot>{{}, {.slot = "walk", .path = "/w.onnx", .overridden = true}}));
  EXPECT_EQ(reply_refusal<rpc::PoliciesResult>(R"({"mode":null})"),
            "invalid type: null, expected a string");
  // Stricter than the policies: `skills` has no default, and a skill with an unknown field is
  // refused. The listing test with `colour` below relies on that.
  EXPECT_EQ(reply_refusal<rpc::SkillsResult>("{}"), "missing field `skills`");
  EXPECT_EQ(reply_refusal<rpc::SkillsResult>("[]"),
            "invalid length 0, expected struct SkillsResult with 2 elements");
  EXPECT_EQ(reply_refusal<rpc::SkillsResult>(R"({"skills":[{"name":"bow","colour":"red"}]})"),
            "unknown field `colour`, expected one of `name`, `path`, `duration`, `command`, "
            "`unwind`, `unwind_s`, `chain`, `action_scale`, `gain_ratio`, `overridden`");
  EXPECT_EQ(reply_refusal<rpc::SkillsResult>(R"({"skills":[{"name":"bow","command":[0,1]}]})"),
            "invalid length 2, expected an array of length 3");
}

TEST(PolicyRecords, AreWrittenBackAsGaitdWritesThem) {
  rpc::PoliciesResult policies{.mode = "walk", .enabled = true};
  // At the top, `skills`, `homed` and `change_error` are left out while unset, but an empty
  // `slots` is written. Inside a slot the unset values are written as null.
  EXPECT_EQ(policies.to_json_text(), R"({"mode":"walk","enabled":true,"slots":[]})");
  policies.slots = {{.slot = "walk", .overridden = true}};
  policies.skills = {"bow"};
  policies.homed = false;
  policies.change_error = "no";
  EXPECT_EQ(
      policies.to_json_text(),
      R"({"mode":"walk","enabled":true,"slots":[{"slot":"walk","path":null,"origin":null,)"
      R"("overridden":true,"error":null}],"skills":["bow"],"homed":false,"change_error":"no"})");

  rpc::SkillParams bow = skill("bow", 2.0);
  bow.action_scale = 0.5;
  const rpc::SkillsResult skills{.skills = {bow}};
  // Skills go through a JSON value instead, which gives the keys in alphabetical order. Unset
  // fields, a false `overridden` and the empty `built_in` are left out altogether.
  EXPECT_EQ(json::to_string(skills.to_value()),
            R"({"skills":[{"action_scale":0.5,"duration":2.0,"name":"bow"}]})");
}

TEST(PolicyListing, ShortensTheInstalledAndFetchedFolders) {
  // The folder counts only with its closing slash, so `currently` and the bare folder stay whole.
  // Fetched policies keep their `org/x` part, which tells two repositories' files apart.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/robot/policies/current/walk.onnx", "walk.onnx"},
      {"/var/lib/robot/policies/org/x/p.onnx", "org/x/p.onnx"},
      {"/opt/robot/policies/currently/walk.onnx", "/opt/robot/policies/currently/walk.onnx"},
      {"/opt/robot/policies/current", "/opt/robot/policies/current"},
      {"/home/op/mine.onnx", "/home/op/mine.onnx"},
  };
  for (const auto& [path, shown] : cases)
    EXPECT_EQ(gaitctl::policy::short_policy_path(path), shown);
}

TEST(PolicyListing, ShowsEachSlotAndMarksWhatConfigSets) {
  // No path means two things: with `overridden` the slot was switched off, without it the slot
  // simply has nothing to run. `kick_left` has an error as well as a path, so it is listed and
  // then explained below the table.
  rpc::PoliciesResult policies{
      .mode = "walk",
      .enabled = true,
      .slots = {
          {.slot = "walk", .path = "/opt/robot/policies/current/walk.onnx", .origin = "official"},
          {.slot = "stand", .overridden = true},
          {.slot = "kick_left",
           .path = "/home/k.onnx",
           .origin = "somebody-else",
           .overridden = true,
           .error = "k.onnx: not obs[1,61]"},
          {.slot = "roulade"}}};
  // Origin is padded to nine characters plus two blanks. `somebody-else` has thirteen, so it runs
  // over and pushes its policy to the right instead of being cut. The slot column is as wide as
  // its longest name, here the nine of `kick_left`.
  const std::string slots =
      "mode: walk\n"
      "\n   SLOT       ORIGIN     POLICY\n"
      "   walk       official   walk.onnx\n"
      " * stand      off        switched off\n"
      " * kick_left  somebody-else  /home/k.onnx\n"
      "   roulade    -          (none)\n"
      "\n* 2 slots set by config rather than this robot's own — `sudo gaitctl policy reset` "
      "returns them all.\n"
      "\nkick_left: running the default — k.onnx: not obs[1,61]\n"
      "`gaitctl policy reset <slot>` clears the override that will not load.\n";
  EXPECT_EQ(gaitctl::policy::render_list(policies, std::nullopt), slots);

  rpc::SkillParams bow = skill("polite-bow", 2.5);
  bow.path = "/var/lib/robot/policies/bow.onnx";
  bow.overridden = true;
  // A skill without a path is shown as its name plus `.onnx` and as the robot's own. One without a
  // duration gets a dash, and built-in names come last with no length. The count of 1 in the
  // closing note is `polite-bow`, the one overridden.
  const rpc::SkillsResult skills{.skills = {skill("roulade", 3.0), bow, skill("hold")},
                                 .built_in = {"ground_pick"}};
  EXPECT_EQ(gaitctl::policy::render_list(policies, skills),
            slots +
                "\n   SKILL        RUNS FOR  POLICY\n"
                "   roulade           3 s  roulade.onnx (this robot's own)\n"
                " * polite-bow      2.5 s  bow.onnx\n"
                "   hold                —  hold.onnx (this robot's own)\n"
                "   ground_pick         —  driven by the robot itself\n"
                "\n* 1 from config. `gaitctl policy remove <skill>` puts one back.\n");

  // `enabled` is left at its default, false, which brings the OFF notice. The empty skills answer
  // passed below gets a line of its own, whereas no answer at all ends the listing after the
  // slots.
  const rpc::PoliciesResult off{.mode = "roller",
                                .slots = {{.slot = "walk", .overridden = true}},
                                .change_error = "file gone"};
  EXPECT_EQ(gaitctl::policy::render_list(off, rpc::SkillsResult{}),
            "mode: roller\npolicies are OFF ([policy] enabled = false) — the loop runs and holds "
            "its pose.\nWhat follows is what would load.\nthe last policy change did not take: "
            "file gone\n\n   SLOT  ORIGIN     POLICY\n * walk  off        switched off\n\n* 1 slot "
            "set by config rather than this robot's own — `sudo gaitctl policy reset` returns "
            "them all.\n\nno skills — `gaitctl robot do` has nothing to ask for\n");
}

TEST(SlotChanges, ASlotHoldsWhatWasAskedForByTheMatchRule) {
  using gaitctl::policy::slot_holds_model;
  const rpc::PolicySlot own{.slot = "walk", .path = "/opt/w.onnx"};
  const rpc::PolicySlot off{.slot = "walk", .overridden = true};
  const rpc::PolicySlot mine{.slot = "walk", .path = "/m.onnx", .overridden = true};
  // With no model the question is whether the slot is the robot's own, that is, not overridden;
  // its path plays no part.
  EXPECT_TRUE(slot_holds_model(own, std::nullopt));
  EXPECT_FALSE(slot_holds_model(mine, std::nullopt));
  // `none` in any case asks for a slot that is overridden and has no path. `own` fails on both
  // counts.
  EXPECT_TRUE(slot_holds_model(off, "None"));
  EXPECT_FALSE(slot_holds_model(own, "none"));
  EXPECT_TRUE(slot_holds_model(mine, "/m.onnx"));
  // Paths are compared as text: a closing slash is enough to make two differ.
  EXPECT_FALSE(slot_holds_model(mine, "/m.onnx/"));

  // A slot missing from the answer, or carrying an error, always needs the change.
  const std::vector<rpc::PolicySlot> reported{
      mine, {.slot = "stand"}, {.slot = "kick_left", .error = "bad"}};
  const std::vector<SlotId> wanted{SlotId::walk, SlotId::stand, SlotId::kick_left, SlotId::roulade};
  // Asked for the robot's own policies, `stand` is right as it is, since it is not overridden.
  // `walk` is overridden, `kick_left` carries an error and `roulade` is not reported. The result
  // keeps the order of `wanted`.
  EXPECT_EQ(gaitctl::policy::slots_to_change(wanted, reported, std::nullopt),
            (std::vector<SlotId>{SlotId::walk, SlotId::kick_left, SlotId::roulade}));
  EXPECT_EQ(gaitctl::policy::slots_to_change(wanted, reported, "/m.onnx"),
            (std::vector<SlotId>{SlotId::stand, SlotId::kick_left, SlotId::roulade}));
}

TEST(SlotChanges, TheVerdictNamesWhyAChangeDidNotTake) {
  using gaitctl::policy::check_slots;
  using gaitctl::policy::NotTaken;
  const std::vector<SlotId> walk{SlotId::walk};
  const rpc::PoliciesResult settled{.slots = {{.slot = "walk", .path = "/m.onnx"}}};
  EXPECT_TRUE(
      std::holds_alternative<gaitctl::policy::Settled>(check_slots(settled, walk, "/m.onnx")));
  EXPECT_TRUE(
      std::holds_alternative<gaitctl::policy::Settled>(check_slots(settled, {}, "/m.onnx")));
  EXPECT_TRUE(
      std::holds_alternative<gaitctl::policy::Pending>(check_slots(settled, walk, "/n.onnx")));

  // Gives `taken` for a settled and for a pending verdict alike, so a missed failure shows up as a
  // plain text difference.
  auto reason = [&](const rpc::PoliciesResult& policies) {
    const auto verdict = check_slots(policies, walk, "/m.onnx");
    const auto* failed = std::get_if<NotTaken>(&verdict);
    return failed ? failed->reason : "taken";
  };
  // The slot already shows the wanted path here and the error still wins, both for the robot as a
  // whole and for the slot in the next check. A matching path alone must not pass for success.
  EXPECT_EQ(reason({.slots = settled.slots, .change_error = "no runtime"}), "no runtime");
  EXPECT_EQ(reason({.slots = {{.slot = "walk", .path = "/m.onnx", .error = "bad shape"}}}),
            "bad shape");
  // Waiting would not help with a slot that gaitd does not report, so this is a failure and not
  // pending.
  EXPECT_EQ(reason({.slots = {{.slot = "stand"}}}), "walk is not a slot this robot reports");
}

TEST(PolicySource, ARepositoryReferenceSplitsAtTheFirstColonThenTheFirstAt) {
  using gaitctl::policy::RepoReference;
  // The file is cut off at the first colon before the `@` is looked for, so in `org/name:a@b` the
  // `@` stays in the file. `org/name@v1@v2:` first gives an empty file, then splits
  // `org/name@v1@v2` at its first `@`, leaving the revision `v1@v2`. A separator with nothing
  // after it yields an empty text, not an absent one.
  const std::pair<std::string, RepoReference> cases[] = {
      {"org/name", {"org/name", std::nullopt, std::nullopt}},
      {"org/name@v2:policy.onnx", {"org/name", "v2", "policy.onnx"}},
      {"org/name:a@b", {"org/name", std::nullopt, "a@b"}},
      {"org/name@", {"org/name", "", std::nullopt}},
      {"org/name@v1@v2:", {"org/name", "v1@v2", ""}},
  };
  for (const auto& [source, reference] : cases)
    EXPECT_EQ(gaitctl::policy::split_reference(source), reference) << source;
}

// A slot change driven in this process, the clock moving only in its pauses.
class SlotChangeWait : public ::testing::Test {
 protected:
  struct Outcome {
    gaitctl::ToolResult<void> result;
    std::string out;
  };

  // Each call makes its own connection, but the daemon's record, the clock and `paused` carry on
  // from one call to the next. Tests that call it twice therefore read the counts before the
  // second call or expect the sum.
  Outcome change(const gaitctl::policy::SlotChange& change, bool json = false) {
    auto gaitd = gaitctl::DaemonClient::connect("gaitd", daemon.path());
    EXPECT_TRUE(gaitd);
    // Pausing moves the clock instead of sleeping. Without the advance the time limit would not be
    // reached, and a change that does not show would be waited for without end.
    const gaitctl::commands::Pacing pacing{clock, [this](zorl::Duration span) {
                                             paused += span;
                                             clock.advance(span);
                                           }};
    ::testing::internal::CaptureStdout();
    auto result =
        gaitctl::policy::change_slots(*gaitd, change, "/etc/robot/gaitd.toml", json, pacing);
    return {std::move(result), ::testing::internal::GetCapturedStdout()};
  }

  std::size_t policy_calls() const { return params_sent(daemon, "robot.policies").size(); }

  FakeDaemon daemon;
  zorl::ManualClock clock;
  zorl::Duration paused{};
};

constexpr const char* kOwnWalk = R"({"slots":[{"slot":"walk","path":"/opt/w.onnx"}]})";
constexpr const char* kMineWalk =
    R"({"mode":"walk","enabled":true,"slots":[{"slot":"walk","path":"/m.onnx","overridden":true}]})";

TEST_F(SlotChangeWait, GivesUpTwentySecondsAfterTheAnswer) {
  daemon.on("robot.policies", answers(kOwnWalk));
  daemon.on("robot.loadPolicy", answers(R"({"accepted":true})"));
  Outcome outcome = change({.wanted = {SlotId::walk}, .model = "/m.onnx"});
  EXPECT_EQ(outcome.result.error(),
            (ToolError{"the robot accepted the change but had not made it after 20s — `gaitctl "
                       "policy list` will say whether it has since",
                       1}));
  // Eighty pauses of 250 ms make the 20 s. One look comes before the first pause, which gives the
  // 81 below.
  EXPECT_EQ(paused, std::chrono::seconds(20));
  EXPECT_EQ(policy_calls(), 1u + 81u);  // before the change, then at once and every 250 ms
  EXPECT_EQ(outcome.out, "");
}

TEST_F(SlotChangeWait, ReportsOnceTheChangeShowsAndPrintsTheLastAnswerAsJson) {
  // The first answer is used up before the change. The three after it come at 0, 250 and 500 ms,
  // and the last of them shows the new path, hence the 500 ms paused. Once the list is used up its
  // last answer is repeated, which the two later changes in this test need.
  daemon.on("robot.policies", answers_in_turn({kOwnWalk, kOwnWalk, kOwnWalk, kMineWalk}));
  daemon.on("robot.loadPolicy", answers(R"({"accepted":true})"));
  Outcome text = change({.wanted = {SlotId::walk}, .model = "/m.onnx"});
  ASSERT_TRUE(text.result) << text.result.error().message;
  EXPECT_EQ(text.out,
            "walk is now running /m.onnx\n(kept in /etc/robot/gaitd.toml; `gaitctl policy reset "
            "walk` undoes it)\n");
  EXPECT_EQ(paused, std::chrono::milliseconds(500));
  EXPECT_EQ(params_sent(daemon, "robot.loadPolicy"),
            std::vector<std::string>{R"({"path":"/m.onnx","slot":"walk"})"});

  Outcome json = change({.wanted = {SlotId::walk}, .model = "/m.onnx"}, true);
  ASSERT_TRUE(json.result);
  // The answer is read into the record and written back, so `origin` and `error` appear as null
  // although gaitd sent neither.
  EXPECT_EQ(
      json.out,
      R"({"mode":"walk","enabled":true,"slots":[{"slot":"walk","path":"/m.onnx","origin":null,"overridden":true,"error":null}]})"
      "\n");
  // Nothing needed a change: no slot named in the undo hint.
  EXPECT_EQ(change({.wanted = {SlotId::walk}, .model = "/m.onnx"}).out,
            "(the other 1 slot needed nothing)\n(kept in /etc/robot/gaitd.toml; `gaitctl policy "
            "reset` undoes it)\n");
}

TEST_F(SlotChangeWait, ARefusalOrAChangeThatDidNotTakeEndsTheCommand) {
  daemon.on("robot.policies", answers_in_turn({kOwnWalk, R"({"change_error":"no runtime"})"}));
  daemon.on("robot.loadPolicy", answers(R"({"accepted":true})"));
  EXPECT_EQ(change({.wanted = {SlotId::walk}, .model = "/m.onnx"}).result.error(),
            (ToolError{"the robot kept the policy it was running: no runtime\nconfig still names "
                       "the file — `gaitctl policy reset` to undo",
                       1}));

  // Three answers for the three changes below: a refusal with a reason, one without, and one whose
  // `accepted` is not a boolean. Refusals end with status 5, an answer that cannot be read with 1.
  // The `change_error` that `robot.policies` goes on giving is not reported, because these end
  // before the wait.
  daemon.on("robot.loadPolicy",
            answers_in_turn({R"({"accepted":false,"reason":"policies are off"})",
                             R"({"accepted":false})", R"({"accepted":"yes"})"}));
  EXPECT_EQ(change({.wanted = {SlotId::walk}}).result.error(), (ToolError{"policies are off", 5}));
  EXPECT_EQ(change({.wanted = {SlotId::walk}}).result.error(),
            (ToolError{"the robot refused, without saying why", 5}));
  EXPECT_EQ(change({.wanted = {SlotId::walk}}).result.error(),
            (ToolError{"cannot read the daemon's answer (invalid type: string \"yes\", expected a "
                       "boolean). Are gaitctl and gaitd the same build?",
                       1}));
}

TEST_F(SlotChangeWait, AnAnswerWithAReasonIsFinal) {
  // `walk` is missing from the slots, so looking again after the change would end in a failure.
  // The reason in gaitd's answer must stop the command before that, which the single
  // `robot.policies` call confirms.
  daemon.on("robot.policies", answers(R"({"slots":[],"mode":"walk"})"));
  daemon.on("robot.loadPolicy",
            answers(R"({"accepted":true,"reason":"walk is already this robot's own policy"})"));
  Outcome text = change({.wanted = {SlotId::walk}});
  ASSERT_TRUE(text.result);
  EXPECT_EQ(text.out, "walk is already this robot's own policy\n");
  EXPECT_EQ(policy_calls(), 1u);

  Outcome json = change({.wanted = {SlotId::walk}}, true);
  // Without a wait, the answer taken before the change is printed as it came, apart from the order
  // of its keys: there is no `enabled`, which the record would write.
  EXPECT_EQ(json.out, R"({"mode":"walk","slots":[]})"
                      "\n");
  EXPECT_EQ(params_sent(daemon, "robot.loadPolicy"),
            (std::vector<std::string>(2, R"({"path":null,"slot":"walk"})")));
}

// `gaitctl policy …` against stand-ins for gaitd and patchd.
class PolicyProgram : public ::testing::Test {
 protected:
  std::string sockets() const {
    return " --robot-socket " + gaitd.path().string() + " --socket " + patchd.path().string();
  }

  FakeDaemon gaitd;
  FakeDaemon patchd;
};

TEST_F(PolicyProgram, LoadNoneSwitchesTheSlotOffWithoutAskingPatchd) {
  // Overridden without a path is how a slot switched off is reported, and that is what the wait
  // for `NONE` must recognise.
  gaitd.on("robot.policies",
           answers_in_turn({kOwnWalk, R"({"slots":[{"slot":"walk","overridden":true}]})"}));
  gaitd.on("robot.loadPolicy", answers(R"({"accepted":true})"));
  auto run = gaitctl("policy load walk NONE" + sockets());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "walk is switched off\n(kept in /etc/robot/gaitd.toml; `gaitctl policy reset walk` "
            "undoes it)\n");
  EXPECT_EQ(params_sent(gaitd, "robot.loadPolicy"),
            std::vector<std::string>{R"({"path":"NONE","slot":"walk"})"});
  EXPECT_TRUE(patchd.lines().empty());
}

TEST_F(PolicyProgram, ResetOfEverySlotSendsNeitherSlotNorPath) {
  std::string before = R"({"slots":[)";
  // `walk` is the one slot without a comma in front, so it has to be the first in `all()`, or the
  // text is not valid JSON.
  for (SlotId slot : SlotId::all()) {
    const bool mine = slot == SlotId::stand || slot == SlotId::roulade;
    before += std::string(slot == SlotId::walk ? "" : ",") + R"({"slot":")" +
              std::string(slot.name()) + R"(","overridden":)" + (mine ? "true" : "false") + "}";
  }
  before += "]}";
  std::string after = before;
  // Turns each true into false until none is found, so `after` differs from `before` in the two
  // overridden slots alone.
  for (std::size_t at; (at = after.find("true")) != std::string::npos;)
    after.replace(at, 4, "false");
  // `before` comes twice: once ahead of the change and once as a first look that does not show it
  // yet, so the command has to ask again.
  gaitd.on("robot.policies", answers_in_turn({before, before, after}));
  gaitd.on("robot.loadPolicy", answers(R"({"accepted":true})"));

  testing::TempFolder folder("policy-reset");
  auto run = gaitctl("policy --file " + (folder / "t.toml").string() + " reset" + sockets());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "stand is back to this robot's own policy\nroulade is back to this robot's own "
            "policy\n(the other 5 slots needed nothing)\n");
  // One request with both keys null resets them all, instead of one request per slot.
  EXPECT_EQ(params_sent(gaitd, "robot.loadPolicy"),
            std::vector<std::string>{R"({"path":null,"slot":null})"});
}

TEST_F(PolicyProgram, TheFileOptionBelongsToPolicyNotToItsSubcommands) {
  gaitd.on("robot.policies", answers(kOwnWalk));
  gaitd.on("robot.loadPolicy",
           answers(R"({"accepted":true,"reason":"walk is already this robot's own policy"})"));
  testing::TempFolder folder("policy-file");
  const std::string file = (folder / "t.toml").string();

  auto accepted = gaitctl("policy --file " + file + " reset walk" + sockets());
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(accepted.out, "walk is already this robot's own policy\n");

  auto refused = gaitctl("policy reset walk --file " + file + sockets());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--file"), std::string::npos) << refused.err;
  // The refused run sent nothing. The accepted one did send its request although `walk` was
  // already the robot's own: gaitd is asked all the same, and its reason is the text printed.
  EXPECT_EQ(params_sent(gaitd, "robot.loadPolicy").size(), 1u);
}

TEST_F(PolicyProgram, ASlotNameMustBeExactOnceGaitdIsReached) {
  auto run = gaitctl("policy load Walk x.onnx" + sockets());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "error: no policy slot named Walk; expected one of walk, stand, sitstand, "
            "ground_pick, kick_left, kick_right, roulade\n");
  // The name is checked after the greeting and before any other request: gaitd has seen `hello`,
  // which `methods_sent` leaves out, and nothing more.
  EXPECT_TRUE(methods_sent(gaitd).empty());
  EXPECT_EQ(params_sent(gaitd, "hello").size(), 1u);

  // The same bad name with no gaitd to reach ends with 3, not 2, which shows that connecting comes
  // first.
  auto down = gaitctl("policy load Walk x.onnx --robot-socket " +
                      (gaitd.path().parent_path() / "gone.sock").string());
  EXPECT_EQ(down.status, 3);
}

TEST_F(PolicyProgram, ARepositoryIsFetchedThroughPatchdAndWhatExistsHereIsNot) {
  patchd.on(
      "policy.fetch",
      answers(
          R"({"path":"/var/lib/robot/policies/org/name/policy.onnx","repo":"org/name",)"
          R"("revision":"v2","file":"policy.onnx","origin":"community","description":"a gentler walk"})"));
  gaitd.on(
      "robot.policies",
      answers_in_turn(
          {kOwnWalk,
           R"({"slots":[{"slot":"walk","path":"/var/lib/robot/policies/org/name/policy.onnx"}]})"}));
  gaitd.on("robot.loadPolicy", answers(R"({"accepted":true})"));
  auto fetched = gaitctl("policy load walk org/name@v2:policy.onnx" + sockets());
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out,
            "fetched policy.onnx from org/name (community)\n  \"a gentler walk\"\n  somebody "
            "else's policy — watch the robot, and `sudo gaitctl policy reset walk` puts it back\n"
            "walk is now running /var/lib/robot/policies/org/name/policy.onnx\n(kept in "
            "/etc/robot/gaitd.toml; `gaitctl policy reset walk` undoes it)\n");
  EXPECT_EQ(
      params_sent(patchd, "policy.fetch"),
      std::vector<std::string>{R"({"file":"policy.onnx","repo":"org/name","revision":"v2"})"});

  // A folder of that shape here is taken as it is, made absolute.
  testing::TempFolder folder("policy-local");
  // `org/name` now exists under the working folder, which keeps the source from being fetched. The
  // roundabout `./org/../org/name` must reach gaitd as the canonical path.
  std::filesystem::create_directories(folder / "org" / "name");
  const std::string local = std::filesystem::canonical(folder / "org" / "name").string();
  // `stand` already holds the folder, so one answer is enough and the wait ends at the first look.
  // The request is sent nevertheless.
  gaitd.on("robot.policies",
           answers(R"({"slots":[{"slot":"stand","path":")" + local + R"(","overridden":true}]})"));
  auto here = gaitctl("policy load stand ./org/../org/name" + sockets(),
                      {.before = "cd " + folder.path().string() + " &&"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(params_sent(gaitd, "robot.loadPolicy").back(),
            R"({"path":")" + local + R"(","slot":"stand"})");
  EXPECT_EQ(params_sent(patchd, "policy.fetch").size(), 1u);
}

TEST_F(PolicyProgram, ListLeavesOutTheSkillsWhenGaitdCannotGiveThem) {
  gaitd.on("robot.policies",
           answers(R"({"slots":[{"slot":"walk"}],"mode":"walk","enabled":true})"));
  // Skills are an extra to the listing: an error for them does not change the status. The text
  // leaves the part out, and the JSON has null in its place.
  gaitd.on("robot.skills", FakeDaemon::error(-32603, "internal"));
  auto text = gaitctl("policy list" + sockets());
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "mode: walk\n\n   SLOT  ORIGIN     POLICY\n   walk  -          (none)\n");
  auto json = gaitctl("policy list --json" + sockets());
  // The policies are passed on as gaitd sent them, with the keys sorted: the slot has no null
  // fields added, unlike the JSON after a change that was waited for.
  EXPECT_EQ(json.out,
            R"({"policies":{"enabled":true,"mode":"walk","slots":[{"slot":"walk"}]},"skills":null})"
            "\n");

  // An answer that arrives but cannot be read, here for its unknown field, is treated like the
  // error.
  gaitd.on("robot.skills", answers(R"({"skills":[{"name":"bow","colour":"red"}]})"));
  EXPECT_EQ(gaitctl("policy list" + sockets()).out, text.out);
}

TEST(PolicyRealDaemon, ListsAndResetsOnTheFakeBody) {
  gaitd_runs::RealGaitd gaitd;
  ASSERT_TRUE(gaitd.started()) << gaitd.output();
  const std::string robot = " --robot-socket " + gaitd.socket();

  auto list = gaitctl("policy list" + robot);
  EXPECT_EQ(list.status, 0) << list.err;
  // `rfind` from position 0 tests for a prefix. `SLOT` is followed by nine blanks because the
  // longest name, `ground_pick`, has eleven characters and two blanks separate the columns: 4 + 9
  // = 11 + 2.
  EXPECT_EQ(list.out.rfind("mode: walk\n\n   SLOT         ORIGIN     POLICY\n   walk  ", 0), 0u)
      << list.out;
  EXPECT_NE(list.out.find("\n   SKILL"), std::string::npos) << list.out;

  auto json = gaitctl("policy list --json" + robot);
  auto value = json::parse(json.out);
  // Asserted, not expected: the lines after it use the parsed value and need it to be there.
  ASSERT_TRUE(value) << json.out;
  const json::Object* top = value->if_object();
  ASSERT_TRUE(top && top->contains("policies")) << json.out;
  const json::Value* skills = top->find("skills");
  ASSERT_TRUE(skills && skills->if_object()) << json.out;
  EXPECT_TRUE(skills->as_object().contains("built_in")) << json.out;

  auto reset = gaitctl("policy reset walk" + robot);
  EXPECT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.out, "walk is already this robot's own policy\n");

  auto wrong = gaitctl("policy load Walk x.onnx" + robot);
  EXPECT_EQ(wrong.status, 2);
}

}  // namespace
