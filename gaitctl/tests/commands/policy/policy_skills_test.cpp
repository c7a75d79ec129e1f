// Adding and removing one-shot skills in the parameter file, with the
// policy fetched through a stand-in patchd and the reload asked of a
// stand-in gaitd.
#include <gaitctl/commands/policy/skill_entry.hpp>
#include <gaitctl/commands/shared/param_file_probe.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gaitctl_run.hpp"

namespace {

using gaitctl::ToolError;
using gaitctl_test::answers;
using gaitctl_test::gaitctl;
using gaitctl_test::methods_sent;
using gaitctl_test::params_sent;
using testing::FakeDaemon;

// Ends in a bare [policy] header with no keys. An added entry is expected as this text, a blank
// line and the new table, and taking the entry out again must give back exactly this text.
constexpr const char* kFile = "[audio]\nenabled = false\n\n[policy]\n";

// The count is checked before any number is read: `x,1` is refused for having two pieces, although
// x is no number either. With three pieces the first bad one is named, so `0,x,y` names x and not
// y.
TEST(SkillTwist, TakesExactlyThreeNumbersWithoutBlanks) {
  using gaitctl::policy::parse_twist;
  EXPECT_EQ(parse_twist("0,1,0"), (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(parse_twist("-0.5,1e1,+2"), (std::array<double, 3>{-0.5, 10, 2}));
  // Pieces are quoted untrimmed. `0, 1,0` names ` 1` with its blank, and the empty middle piece of
  // `0,,1` leaves a message that starts with a blank.
  const std::pair<std::string, std::string> refused[] = {
      {"0,1", "0,1 is not three comma-separated numbers"},
      {"0,1,0,0", "0,1,0,0 is not three comma-separated numbers"},
      {"x,1", "x,1 is not three comma-separated numbers"},
      {"0, 1,0", " 1 is not a number"},
      {"0,x,y", "x is not a number"},
      {"0,,1", " is not a number"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(parse_twist(text).error(), (ToolError{message, 2})) << text;
}

TEST(ParamFileProbe, LeavesAnotherWritersCopyAlone) {
  testing::TempFolder folder("probe");
  const auto file = folder.write("gaitd.toml", kFile);
  // What a writer holding the lock has half written.
  const auto copy = folder.write("gaitd.toml.new", "[audio]\nenab");
  // Success alone is not enough: the probe must neither write to the `.new` copy nor clear it
  // away, because the other writer would then lose what it has so far.
  ASSERT_TRUE(gaitctl::policy::check_writable(file));
  EXPECT_EQ(testing::file_text(copy), "[audio]\nenab");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  // Folder entries come in no set order, so they are sorted before comparing. A trial file left
  // behind by the probe would show as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gaitd.toml", "gaitd.toml.new"}));

  // The parent folder does not exist, so the system gives error 2 rather than a permission error,
  // yet the status and the advice are those of a refused write.
  const auto missing = folder / "absent" / "gaitd.toml";
  EXPECT_EQ(gaitctl::policy::check_writable(missing).error(),
            (ToolError{"cannot write " + missing.string() +
                           ": No such file or directory (os error 2)\ntry sudo — a policy change "
                           "has to be recorded, not just made",
                       6}));
}

// `gaitctl policy add|remove` on a parameter file of the test's own.
class SkillProgram : public ::testing::Test {
 protected:
  SkillProgram() : file(folder.write("gaitd.toml", kFile)) {
    gaitd.on("robot.reloadPolicies", answers(R"({"accepted":true})"));
  }

  gaitctl_test::ProgramRun policy(const std::string& words, const std::string& setup = "") {
    return gaitctl("policy --file " + file.string() + " " + words + " --robot-socket " +
                       gaitd.path().string() + " --socket " + patchd.path().string(),
                   {.before = setup});
  }

  std::string file_text() const { return testing::file_text(file); }

  // Must stay ahead of `file`: members are built in the order they are declared, and `file` is the
  // result of a write into this folder.
  testing::TempFolder folder{"skills"};
  std::filesystem::path file;
  FakeDaemon gaitd;
  FakeDaemon patchd;
};

TEST_F(SkillProgram, ALocalPolicyNeedsAHoldAndIsWrittenWithItsAbsolutePath) {
  folder.write("local.onnx", "model");
  const std::string in = "cd " + folder.path().string() + " &&";
  auto unheld = policy("add bow ./local.onnx", in);
  EXPECT_EQ(unheld.status, 2);
  EXPECT_EQ(unheld.err,
            "error: its manifest does not say how long it runs; give `--hold <seconds>`\n");
  EXPECT_EQ(file_text(), kFile);

  auto held = policy("add bow ./local.onnx --hold 2", in);
  EXPECT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(held.out,
            "bow added, 2s\n  the robot is re-reading its skills\n  `gaitctl robot do bow` runs "
            "it, once the policy is driving\n");
  // The command was given `./local.onnx`, but the entry must hold the full path, since whoever
  // reads it later may have another working folder. `canonical` also resolves links in the
  // temporary folder's own path.
  const std::string local = std::filesystem::canonical(folder / "local.onnx").string();
  EXPECT_EQ(file_text(), std::string(kFile) + "\n[[policy.skill]]\nname = \"bow\"\npath = \"" +
                             local + "\"\nduration = 2.0\n");
  // One reload for two runs: the refused add asked for none.
  EXPECT_EQ(methods_sent(gaitd), std::vector<std::string>{"robot.reloadPolicies"});
  EXPECT_TRUE(patchd.lines().empty());
}

TEST_F(SkillProgram, NoneInAnyCaseIsWrittenLowerCaseAndJsonDoesNotReload) {
  // The entry keeps just name, path and duration: a command of all zeros is left out, and an
  // unwind command is dropped when the unwind time is 0.
  auto json =
      policy("add bow NONE --hold 1 --unwind 0 --unwind-command 0,1,0 --command 0,0,0 --json");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"added\":\"bow\"}\n");
  EXPECT_EQ(
      file_text(),
      std::string(kFile) + "\n[[policy.skill]]\nname = \"bow\"\npath = \"none\"\nduration = 1.0\n");
  EXPECT_TRUE(methods_sent(gaitd).empty());

  auto removed = policy("remove bow --json");
  EXPECT_EQ(removed.out, "{\"removed\":true}\n");
  auto again = policy("remove bow --json");
  EXPECT_EQ(again.out, "{\"removed\":false}\n");
  EXPECT_TRUE(methods_sent(gaitd).empty());
}

TEST_F(SkillProgram, AFetchedPolicyFillsInWhatItsManifestSays) {
  patchd.on(
      "policy.fetch",
      answers(R"({"path":"/var/lib/robot/policies/org/bow/bow.onnx","repo":"org/bow",)"
              R"("file":"bow.onnx","name":"Polite bow","origin":"community","description":"bows",)"
              R"("duration_s":2.5,"unwind_s":0.75,"idle":[0,0.5,0],"chain":true,)"
              R"("action_scale":0.8,"encoding":"Constant"})"));
  // No `--hold` is given, so `duration_s` supplies the 2.5. `--command` comes from the command
  // line, `idle` becomes the unwind command, and the entry's name is the word typed, not the
  // manifest's `Polite bow`.
  auto run = policy("add bow org/bow --command 0.1,0,0");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "fetched bow.onnx from org/bow (community)\n  \"bows\"\nbow added, 2.5s\n  then 0.75s "
            "coming back before the gait takes over\n  the robot is re-reading its skills\n  "
            "`gaitctl robot do bow` runs it, once the policy is driving\n");
  EXPECT_EQ(params_sent(patchd, "policy.fetch"),
            std::vector<std::string>{R"({"file":null,"repo":"org/bow","revision":null})"});
  // The params table has to come last: in TOML, keys after its header would belong to it and no
  // longer to the skill.
  EXPECT_EQ(file_text(),
            std::string(kFile) +
                "\n[[policy.skill]]\nname = \"bow\"\npath = "
                "\"/var/lib/robot/policies/org/bow/bow.onnx\"\nduration = 2.5\nchain = "
                "true\ncommand = [0.1, 0.0, 0.0]\nunwind = [0.0, 0.5, 0.0]\nunwind_s = "
                "0.75\n[policy.skill.params]\naction_scale = 0.8\n");
}

TEST_F(SkillProgram, AManifestThatCannotRunAsASkillIsRefusedAfterTheFetch) {
  struct Case {
    std::string manifest;
    std::string words;
    std::string error;
  };
  // Encodings are matched whatever their case and shown in lower case, so `Sine` is reported as
  // sine. A `--hold` of -1 is refused even beside a `duration_s` of 2, so the option wins over the
  // manifest. A manifest length of 0 counts as given and gets the same message.
  const Case cases[] = {
      {R"("encoding":"Phase","duration_s":2)", "",
       "bow is driven by a phase the daemon generates, so it cannot be a one-shot skill — it is "
       "a ground pick: `gaitctl policy load ground_pick <source>` puts it in that slot"},
      {R"("encoding":"POSTURE_FLAG","duration_s":2)", "",
       "bow is driven by a posture flag the daemon flips, so it cannot be a one-shot skill — it "
       "is a sit↔stand: `gaitctl policy load sitstand <source>` puts it in that slot"},
      {R"("encoding":"Sine","duration_s":2)", "",
       "bow's manifest says its command encoding is sine, which this daemon does not know how to "
       "drive — a skill needs a constant command"},
      {R"("kind":"PERPETUAL")", "",
       "bow holds until it is told otherwise, so it has no length of its own — say how long with "
       "`--hold`. How to come back it does declare, if its manifest carries `command.idle` and "
       "`unwind_s`"},
      {R"("duration_s":2)", "--hold=-1", "--hold must be positive"},
      {R"("duration_s":0)", "", "--hold must be positive"},
      {R"("duration_s":2)", "--unwind-command 1,2", "1,2 is not three comma-separated numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest + " " + c.words);
    patchd.on("policy.fetch", answers(R"({"path":"/p.onnx","repo":"org/bow","file":"b.onnx",)"
                                      R"("origin":"x",)" +
                                      c.manifest + "}"));
    auto run = policy("add bow org/bow " + c.words);
    EXPECT_EQ(run.status, 2);
    // The fetch line is already printed by the time the manifest is judged, so a refused run still
    // has output.
    EXPECT_EQ(run.out, "fetched b.onnx from org/bow (x)\n");
    EXPECT_EQ(run.err, "error: " + c.error + "\n");
  }
  EXPECT_EQ(file_text(), kFile);
  EXPECT_TRUE(methods_sent(gaitd).empty());

  // Holding until told otherwise is no bar once `--hold` gives a length. There is no `unwind_s`
  // here, hence the line about the gait taking over at once.
  patchd.on("policy.fetch", answers(R"({"path":"/p.onnx","kind":"perpetual"})"));
  auto perpetual = policy("add flamingo org/flamingo --hold 5");
  EXPECT_EQ(perpetual.status, 0) << perpetual.err;
  EXPECT_NE(perpetual.out.find("flamingo added, 5s\n  no unwind: the gait takes over the moment it "
                               "ends\n  the robot is re-reading"),
            std::string::npos)
      << perpetual.out;
}

TEST_F(SkillProgram, TheLibraryRefusesNamesTheRobotDrivesItself) {
  auto run = policy("add ground_pick none --hold 1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "error: ground_pick: is driven by the robot itself and cannot be a table entry\n");
  EXPECT_EQ(file_text(), kFile);
}

TEST_F(SkillProgram, AddingANameAgainReplacesItsEntryWhereItStands) {
  ASSERT_EQ(policy("add a none --hold 1").status, 0);
  ASSERT_EQ(policy("add b none --hold 1").status, 0);
  // The second `a` takes over the first one's place ahead of `b`, its duration going from 1.0 to
  // 3.0. Appending it instead would leave two entries or change the order.
  ASSERT_EQ(policy("add a none --hold 3").status, 0);
  EXPECT_EQ(file_text(), std::string(kFile) +
                             "\n[[policy.skill]]\nname = \"a\"\npath = \"none\"\nduration = 3.0\n"
                             "\n[[policy.skill]]\nname = \"b\"\npath = \"none\"\nduration = 1.0\n");
}

TEST_F(SkillProgram, RemovingSaysWhatItDidAndGaitdBeingDownFailsNothing) {
  // Added with `--json`, which asks for no reload, so gaitd's record is still empty when the
  // removal of an unknown name is checked.
  ASSERT_EQ(policy("add bow none --hold 1 --json").status, 0);
  auto nope = policy("remove nope");
  EXPECT_EQ(nope.status, 0);
  EXPECT_EQ(nope.out, "no skill named nope in " + file.string() + "\n");
  EXPECT_TRUE(methods_sent(gaitd).empty());

  // A refused reload and an unreachable gaitd give the same text and status 0, because the file is
  // already changed. The reason gaitd gives is not printed.
  gaitd.on("robot.reloadPolicies", answers(R"({"accepted":false,"reason":"policies are off"})"));
  auto removed = policy("remove bow");
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.out, "bow removed\n  gaitd did not pick it up — it will at the next start\n");
  // The blank line put in front of the entry goes with it.
  EXPECT_EQ(file_text(), std::string(kFile));

  ASSERT_EQ(policy("add bow none --hold 1 --json").status, 0);
  auto down = gaitctl("policy --file " + file.string() + " remove bow --robot-socket " +
                      (folder / "gone.sock").string());
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.out, "bow removed\n  gaitd did not pick it up — it will at the next start\n");
}

TEST_F(SkillProgram, WithoutWriteAccessNothingIsFetched) {
  // Root passes over permission bits, so the refusal has to be seen as another user, and switching
  // to one takes root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  // The unprivileged user may read the folder but not create files in it.
  const auto locked = folder / "etc";
  std::filesystem::create_directory(locked);
  const auto params = locked / "gaitd.toml";
  std::filesystem::copy_file(file, params);
  ::chmod(folder.path().c_str(), 0755);
  ::chmod(locked.c_str(), 0755);
  ::chmod(params.c_str(), 0644);
  // Clearing the groups matters: root's extra groups would otherwise stay with the process.
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  for (const std::string words : {"add bow org/bow --hold 1", "remove bow"}) {
    SCOPED_TRACE(words);
    auto run = gaitctl(
        "policy --file " + params.string() + " " + words + " --socket " + patchd.path().string(),
        {.before = as_nobody});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.err, "error: cannot write " + params.string() +
                           ": Permission denied (os error 13)\ntry sudo — a policy change has to "
                           "be recorded, not just made\n");
  }
  // `add` tests for write access before it fetches, so a policy that could not be recorded is not
  // downloaded either.
  EXPECT_TRUE(patchd.lines().empty());
  EXPECT_EQ(testing::file_text(params), kFile);
}

}  // namespace
