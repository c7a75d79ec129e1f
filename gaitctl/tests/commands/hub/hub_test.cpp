// The hub commands against a stand-in patchd: checks, installs and searches
// of the policy set and the zorl detector.
#include <gaitctl/commands/hub/hub_reports.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gaitctl_run.hpp"

namespace {

using gaitctl::hub::Release;
using gaitctl_test::answers;
using gaitctl_test::gaitctl;
using gaitctl_test::params_sent;
using testing::FakeDaemon;

// Checks what the hub commands print, first by calling the text functions on hand-made records,
// then by running gaitctl against a FakeDaemon with scripted replies. The policy set and the zorl
// detector share their record types, and the Release argument picks the commands and hints that
// differ. Texts are compared whole, down to padding and trailing spaces, so a change of wording in
// the tool has to be made here as well. The program tests also check the exit status and the
// params sent.
const std::string kInstalled = "installed  1.2.0  (from org/set)\n";

TEST(HubCheckText, SetsWhatIsInstalledAgainstWhatTheHubOffers) {
  struct Case {
    rpc::PolicyCheckResult check;
    std::string text;
  };
  const rpc::PolicyCheckResult installed{.repo = "org/set", .installed = "1.2.0"};
  // Starts from a copy of the installed record and applies one change, so that each case states
  // only what sets it apart.
  auto with = [&](auto change) {
    rpc::PolicyCheckResult c = installed;
    change(c);
    return c;
  };
  // The newest release is up to date only if its text equals the installed one; any difference
  // brings the update hint. With no release available, the text says the repo has no tagged
  // revisions.
  const Case cases[] = {
      {with([](auto& c) { c.available = "1.2.0"; }),
       kInstalled + "newest     1.2.0  — up to date\n"},
      {with([](auto& c) {
         c.available = "1.2.0";
         // The first version is left out of "also available" by its place, not its value: "a" goes
         // although it is not the newest release, 1.2.0. A list of one therefore adds no line, as
         // in the next case.
         c.versions = {"a", "b", "c"};
       }),
       kInstalled + "newest     1.2.0  — up to date\n\nalso available: b, c\n"},
      {with([](auto& c) {
         c.available = "1.3.0";
         c.versions = {"1.3.0"};
       }),
       kInstalled + "newest     1.3.0\n\n`sudo gaitctl policy update` installs it.\n"},
      // Letter case counts.
      {with([](auto& c) { c.available = "1.2.0-RC"; }),
       kInstalled + "newest     1.2.0-RC\n\n`sudo gaitctl policy update` installs it.\n"},
      {installed, kInstalled + "newest     the repo has no tagged revisions\n"},
      {with([](auto& c) {
         // An unreachable Hub hides the other two members, so neither 9 nor 8 appears in the text.
         c.unreachable = "dns failure";
         c.available = "9";
         c.versions = {"9", "8"};
       }),
       kInstalled + "the Hub    could not be reached — dns failure\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gaitctl::hub::check_text(Release::policy_set, c.check), c.text);

  // Shown when either the repo or the installed version is absent: the first check below lacks the
  // repo, the detector one lacks the version. Nothing else is then printed, not even that the Hub
  // is down.
  const std::string nothing =
      "installed  nothing this daemon can identify\n           the release's postinstall hook "
      "installs the official set;\n           `gaitctl health` says if a slot could not be "
      "loaded.\n";
  EXPECT_EQ(
      gaitctl::hub::check_text(Release::policy_set, {.installed = "1.2.0", .unreachable = "down"}),
      nothing);
  EXPECT_EQ(gaitctl::hub::check_text(Release::zorl_detector, {.repo = "org/det"}),
            "installed  nothing this daemon can identify\n           the release's postinstall "
            "hook installs the zorl detector;\n           `journalctl -u visord` says if it could "
            "not be loaded.\n");
  // Same layout as for the policy set, but the hint names the detector's own update command.
  EXPECT_EQ(gaitctl::hub::check_text(Release::zorl_detector,
                                     {.repo = "o/d", .installed = "v1", .available = "v2"}),
            "installed  v1  (from o/d)\nnewest     v2\n\n`sudo gaitctl zorl-detector update` "
            "installs it.\n");
}

TEST(HubInstallText, SaysWhetherTheConsumerPickedTheReleaseUp) {
  // With no previous release nothing was replaced, so the text stops here and does not speak of a
  // reload.
  EXPECT_EQ(gaitctl::hub::install_text(Release::policy_set, {.installed = "v2"}),
            "v2 was already installed\n");
  EXPECT_EQ(gaitctl::hub::install_text(Release::policy_set,
                                       {.installed = "v2", .previous = "v1", .reloaded = true}),
            "installed v2 (was v1)\nthe robot is running it now\n");
  // reloaded is left at its default, which reads as not picked up. The space before the line break
  // is part of the expected text.
  EXPECT_EQ(gaitctl::hub::install_text(Release::policy_set, {.installed = "v2", .previous = "v1"}),
            "installed v2 (was v1)\nthe robot did not pick it up — it is still running the old "
            "set. \n`sudo systemctl restart gaitd`, or check `gaitctl health`.\n");
  // For the detector a reload is a restart of visord, and whether it is looking still depends on
  // its own setting, hence the condition in the text.
  EXPECT_EQ(gaitctl::hub::install_text(Release::zorl_detector,
                                       {.installed = "v2", .previous = "v1", .reloaded = true}),
            "installed v2 (was v1)\nvisord restarted onto it — if [zorl_detector] enabled is on, "
            "it is looking with it now\n");
}

// Ends a list that has hits; a search without any prints its single line and no hint.
const std::string kSearchHint =
    "\n`sudo gaitctl policy load <slot> <repo>` tries one. Anything not marked official is "
    "somebody else's. A repo with nothing written under it published no manifest, which says "
    "nothing about the policy in it — `policy fetch` reads the same field and refuses the "
    "shapes this robot cannot run.\n";

TEST(HubSearchText, LinesTheHitsUpUnderTheLongestId) {
  // The record does not carry the query, so it is passed in beside it for this line.
  EXPECT_EQ(gaitctl::hub::search_text("quillet", {}), "nothing on the Hub matches quillet\n");

  // Forty characters make this the longest id, and the others are padded to it: org/shorty has 10
  // and gets 30 spaces, org/quiet has 9 and gets 31.
  const std::string long_id(40, 'l');
  const rpc::PolicySearchResult search{
      .models = {
          {.id = long_id, .origin = "official", .likes = 12, .description = "walks \"well\""},
          {.id = "org/shorty", .origin = "community-fork", .downloads = 3, .preview = "kick, 2 s"},
          {.id = "org/quiet", .origin = "x", .description = "d", .preview = "p"},
      }};
  // The origin is padded to nine characters and followed by two spaces, so official and x put
  // their likes in the same column, while the longer community-fork pushes its own to the right. A
  // description is printed in quotes, with quotes inside it left as they are; a preview is printed
  // bare, after it.
  EXPECT_EQ(gaitctl::hub::search_text("quillet", search),
            long_id + "  official   12 likes\n  \"walks \"well\"\"\n" +  //
                "org/shorty" + std::string(30, ' ') + "  community-fork  0 likes\n  kick, 2 s\n" +
                "org/quiet" + std::string(31, ' ') + "  x          0 likes\n  \"d\"\n  p\n" +
                kSearchHint);

  // A hit with neither description nor preview adds no lines at all, not an empty one.
  EXPECT_TRUE(gaitctl::hub::quoted_detail_lines({}).empty());
  EXPECT_EQ(gaitctl::hub::quoted_detail_lines({.preview = "p"}), std::vector<std::string>{"  p"});
}

TEST(HubProgram, SearchAsksForQuilletUnlessToldOtherwise) {
  FakeDaemon patchd;
  patchd.on("policy.search", answers(R"({"models":[]})"));
  const std::string socket = " --socket " + patchd.path().string();

  // With no word given, the tool itself fills in quillet: the request checked below carries it.
  auto quillet = gaitctl("policy search" + socket);
  EXPECT_EQ(quillet.status, 0);
  EXPECT_EQ(quillet.out, "nothing on the Hub matches quillet\n");
  auto flamingo = gaitctl("policy search flamingo" + socket);
  EXPECT_EQ(flamingo.out, "nothing on the Hub matches flamingo\n");
  EXPECT_EQ(params_sent(patchd, "policy.search"),
            (std::vector<std::string>{R"({"query":"quillet"})", R"({"query":"flamingo"})"}));
}

TEST(HubProgram, JsonFormsPrintTheAnswerAsReceivedWithItsMembersByName) {
  FakeDaemon patchd;
  // origin comes before id here, so the output shows the members sorted by name. Those not sent
  // are not filled in with defaults.
  patchd.on("policy.search",
            answers(R"({"models":[{"origin":"official","id":"org/a","likes":1}]})"));
  // extra must come out again, its own members sorted too: the JSON form prints the answer itself,
  // not a record read from it.
  patchd.on("detector.check",
            answers(R"({"versions":["v9"],"repo":"org/det","extra":{"b":1,"a":2}})"));
  const std::string socket = " --socket " + patchd.path().string();

  auto search = gaitctl("policy search --json" + socket);
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.out, R"({"models":[{"id":"org/a","likes":1,"origin":"official"}]})"
                        "\n");
  auto check = gaitctl("zorl-detector check --json" + socket);
  EXPECT_EQ(check.out, R"({"extra":{"a":2,"b":1},"repo":"org/det","versions":["v9"]})"
                       "\n");
  EXPECT_EQ(params_sent(patchd, "detector.check"), std::vector<std::string>{"{}"});
}

TEST(HubProgram, InstallsSayWhatChangedAndNeverFailForAConsumerThatLagged) {
  FakeDaemon patchd;
  // The install worked but visord did not restart. The text below says so, and the status is still
  // 0.
  patchd.on("detector.install", answers(R"({"installed":"v2","previous":"v1","reloaded":false})"));
  // The array form with only the installed version, so there is no previous one and the text says
  // it was already there.
  patchd.on("policy.install", answers(R"(["v3"])"));
  const std::string socket = " --socket " + patchd.path().string();

  auto detector = gaitctl("zorl-detector update --version v2" + socket);
  EXPECT_EQ(detector.status, 0);
  EXPECT_EQ(detector.out,
            "installed v2 (was v1)\nvisord did not restart — it is still running the old model. "
            "\n`sudo systemctl restart visord`, or check `journalctl -u visord`.\n");
  auto policy = gaitctl("policy update" + socket);
  EXPECT_EQ(policy.status, 0);
  EXPECT_EQ(policy.out, "v3 was already installed\n");
  EXPECT_EQ(params_sent(patchd, "detector.install"),
            std::vector<std::string>{R"({"version":"v2"})"});
  // Without --version the member is sent as null rather than left out.
  EXPECT_EQ(params_sent(patchd, "policy.install"), std::vector<std::string>{R"({"version":null})"});
}

TEST(HubProgram, ChecksReportAnUnreachableHubAndFailOnWhatTheyCannotRead) {
  FakeDaemon patchd;
  const std::string socket = " --socket " + patchd.path().string();
  // The daemon answered, and that the Hub is down is part of its answer, so the check succeeds
  // with status 0.
  patchd.on("policy.check",
            answers(R"({"repo":"org/set","installed":"1.2.0","unreachable":"timed out"})"));
  auto unreachable = gaitctl("policy check" + socket);
  EXPECT_EQ(unreachable.status, 0);
  EXPECT_EQ(unreachable.out, kInstalled + "the Hub    could not be reached — timed out\n");

  // Takes the place of the script above for the next run.
  patchd.on("policy.check", answers(R"({"versions":[1]})"));
  auto unreadable = gaitctl("policy check" + socket);
  // A number among the versions makes the whole answer unreadable, and nothing is reported from
  // the rest of it.
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err,
            "error: cannot read the daemon's answer (invalid type: integer `1`, expected a "
            "string). Are gaitctl and patchd the same build?\n");

  patchd.on("policy.install", FakeDaemon::error(3, "no release v7 in org/set"));
  auto missing = gaitctl("policy update --version v7" + socket);
  // The daemon's code 3 ends the program with status 2, unlike the unreadable answer's 1, so a
  // script can tell a missing release from a mismatch of builds.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "error: no release v7 in org/set\n");
}

}  // namespace
