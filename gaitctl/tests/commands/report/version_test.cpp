// The version report against stand-ins for patchd, gaitd and tunerd, and the
// release and revision tests behind its warnings.
#include <gaitctl/commands/report/version_report.hpp>
#include <json/reader.hpp>
#include <rpc/identity.hpp>
#include <rpc/service_unit.hpp>

#include <gtest/gtest.h>

#include "tool_run_fixture.hpp"

namespace version_report_tests {

using gaitctl::commands::differs_from_installed;
using gaitctl::commands::short_revision;
using rpc::Version;
using testing::FakeDaemon;
using tool_run::answers;
using tool_run::gaitctl;

// Dereferences the parse result with no check, so a text passed here has to parse as a version; a
// typo in a literal is undefined behaviour and not a failed expectation.
Version v(std::string_view text) {
  return *Version::parse(text);
}

// The search goes on when the component after a "releases" does not parse: in the fifth case
// "current" is rejected and the later "releases" yields 1.4.2. Matching is exact, so "Releases"
// and "v1.4.2" find nothing. The " (deleted)" that Linux appends to the link of an unlinked binary
// comes after the version's component and does not disturb it.
TEST(ReleaseOfExe, TheComponentAfterReleasesThatReadsAsAVersion) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/opt/x/releases/1.4.2/bin/joyd", "1.4.2"},
      {"/opt/x/releases/1.4.2/bin/joyd (deleted)", "1.4.2"},
      {"/opt/x/releases/1.4.2-rc.1+b7/bin/joyd", "1.4.2-rc.1+b7"},
      {"/usr/bin/joyd", std::nullopt},
      {"/opt/releases/current/x/releases/1.4.2/bin/joyd", "1.4.2"},
      {"/opt/x/releases", std::nullopt},
      {"/opt/x/releases/", std::nullopt},
      {"/opt/x/releases/v1.4.2/bin/joyd", std::nullopt},
      {"/opt/x/Releases/1.4.2/bin/joyd", std::nullopt},
      // The candidate itself is not searched for "releases".
      {"/opt/releases/releases/1.4.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [exe, release] : cases) {
    SCOPED_TRACE(exe);
    const auto found = rpc::release_version_of_exe(exe);
    // Both sides are compared as optional text, so a version that is found must also print back
    // unchanged, with "-rc.1" and "+b7" kept.
    EXPECT_EQ(found ? std::optional(found->to_string()) : std::nullopt, release);
  }
  // The version member is already "0.15.0" here, yet release_version() gives nothing until exe is
  // set: the release is read from the path, not from the version the daemon states.
  rpc::Identity no_exe{"joyd", "0.15.0", std::nullopt, std::nullopt, std::nullopt, 7};
  EXPECT_EQ(no_exe.release_version(), std::nullopt);
  no_exe.exe = "/opt/x/releases/0.15.0/bin/joyd (deleted)";
  EXPECT_EQ(no_exe.release_version(), v("0.15.0"));
}

TEST(ServiceUnitReading, IdentityInsideTheUnit) {
  // The object form may carry members the reader does not know, such as "other", and may leave out
  // ones that can be null, such as the revision.
  auto unit = json::read_value<rpc::ServiceUnit>(*json::parse(
      R"({"unit":"joyd.service","state":"active","identity":{"service":"joyd","version":"0.15.0",)"
      R"("exe":"/e","pid":9,"other":1}})"));
  ASSERT_TRUE(unit) << unit.error().text;
  EXPECT_EQ(unit->state, rpc::UnitState::active);
  ASSERT_TRUE(unit->identity);
  EXPECT_EQ(unit->identity->exe, "/e");
  EXPECT_EQ(unit->identity->pid, 9u);

  // The same struct can be read from an array by position, and the identity at its end may be left
  // off. The unit then has no identity, which is not an error.
  auto bare = json::read_value<rpc::ServiceUnit>(*json::parse(R"(["x.service","absent"])"));
  ASSERT_TRUE(bare) << bare.error().text;
  EXPECT_EQ(bare->identity, std::nullopt);

  // The 5 in the message is not the length of this array, which has three elements. Positions 2 to
  // 4 of an Identity can be null and may be left off, so the first value that is truly lacking is
  // the pid at position 5.
  auto short_identity = json::read_value<rpc::ServiceUnit>(
      *json::parse(R"(["x.service","active",["x","1.0","abc"]])"));
  ASSERT_FALSE(short_identity);
  EXPECT_NE(short_identity.error().text.find(
                "invalid length 5, expected struct Identity with 6 elements"),
            std::string::npos)
      << short_identity.error().text;

  auto no_pid = json::read_value<rpc::ServiceUnit>(
      *json::parse(R"({"unit":"x","state":"active","identity":{"service":"x","version":"1"}})"));
  ASSERT_FALSE(no_pid);
  EXPECT_NE(no_pid.error().text.find("missing field `pid`"), std::string::npos);
}

// When both revisions are known they are compared first, and one being a prefix of the other means
// the same build. Six characters are too few for that: "abcdef" on both sides counts as different
// even though the versions agree. With a revision absent on either side the versions are compared
// whole, so 0.15.1 and 0.15.1+b1 differ by build metadata alone.
TEST(DiffersFromInstalled, RevisionPrefixesThenVersions) {
  using R = std::optional<std::string>;
  struct Case {
    std::string_view running;
    R revision;
    std::string_view installed;
    R installed_revision;
    bool differs;
  };
  const Case cases[] = {
      {"0.15.1", "abcdef1", "0.15.1", "abcdef1234", false},
      {"0.15.1", "abcdef1234", "0.15.1", "abcdef1", false},
      {"0.15.0", "abcdef1", "0.15.1", "abcdef1234", false},  // the revisions decide
      {"0.15.1", "abcdef1", "0.15.1", "abcdef2", true},
      {"0.15.1", "abcdef", "0.15.1", "abcdef", true},  // too short to tell
      {"0.15.1", std::nullopt, "0.15.1", "abcdef1", false},
      {"0.15.1", "abcdef1", "0.15.0", std::nullopt, true},
      {"0.15.1", std::nullopt, "0.15.1+b1", std::nullopt, true},
      {"0.15.1-rc.1", std::nullopt, "0.15.1", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " " + c.revision.value_or("-") + " / " +
                 std::string(c.installed) + " " + c.installed_revision.value_or("-"));
    EXPECT_EQ(
        differs_from_installed(v(c.running), c.revision, v(c.installed), c.installed_revision),
        c.differs);
  }
}

// The cut is tried at byte 7. In "abcdefé1" that falls inside the two-byte é, and the whole text
// comes back rather than six letters; in "abcdefgé" it falls just before the é, so the cut stands.
TEST(ShortRevision, SevenBytesUnlessThatCutsACharacter) {
  EXPECT_EQ(short_revision("1fa8438c0ffee"), "1fa8438");
  EXPECT_EQ(short_revision("abc"), "abc");
  EXPECT_EQ(short_revision("abcdefé1"), "abcdefé1");  // é takes bytes 7 and 8
  EXPECT_EQ(short_revision("abcdefgé"), "abcdefg");
}

// Starts with a space so that the result can be appended straight to the command's words.
std::string sockets(const FakeDaemon& patchd, const FakeDaemon& gaitd, const FakeDaemon& tunerd) {
  return " --socket " + patchd.path().string() + " --robot-socket " + gaitd.path().string() +
         " --config-socket " + tunerd.path().string();
}

TEST(VersionCommand, AllThreeDaemonsDown) {
  // The folder is made for this test and nothing listens at these paths, so each connection fails.
  // The command treats that as a finding: it goes into the report on standard output and the
  // status stays 0.
  testing::TempFolder dir("version-down");
  const std::string down = " --socket " + (dir / "p.sock").string() + " --robot-socket " +
                           (dir / "g.sock").string() + " --config-socket " +
                           (dir / "t.sock").string();
  auto run = gaitctl("version" + down);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // With position 0, rfind can match only at the very start, so this is a prefix test. The text
  // further on holds temporary socket paths and cannot be compared whole.
  EXPECT_EQ(run.out.rfind("gaitctl   0.15.1  rev unknown\n\nrunning\n", 0), 0u) << run.out;
  for (const std::string name : {"patchd", "gaitd", "tunerd"}) {
    // Pads names to ten columns, so "gaitd" gets five spaces. A name longer than ten would make
    // the unsigned subtraction wrap round.
    const std::string padded = name + std::string(10 - name.size(), ' ');
    EXPECT_NE(run.out.find("  " + padded + " unavailable — cannot reach " + name + " at "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n! " + name + " could not be asked what it is running: cannot reach"),
              std::string::npos);
  }
  EXPECT_EQ(run.out.find("\nunits\n"), std::string::npos);
  EXPECT_EQ(run.out.find("\ninstalled\n"), std::string::npos);

  run = gaitctl("version --json" + down);
  EXPECT_EQ(run.status, 0);
  auto report = json::parse(run.out);
  ASSERT_TRUE(report) << run.out;
  const auto& members = report->as_object();
  EXPECT_EQ(members.find("gaitctl")->as_string(), "0.15.1");
  EXPECT_TRUE(members.find("gaitctl_revision")->is_null());
  // "units" is left out when tunerd gave no list, while "components" stays as an empty array, so a
  // reader of the JSON has to handle both forms. The three warnings are one for each daemon out of
  // reach.
  EXPECT_EQ(members.find("units"), nullptr);
  EXPECT_TRUE(members.find("components")->as_array().empty());
  EXPECT_EQ(members.find("warnings")->as_array().size(), 3u);
  // Compares raw text because the parsed report would not show the indentation. A daemon out of
  // reach keeps its version and revision as null beside the error.
  EXPECT_EQ(run.out.rfind("{\n  \"gaitctl\": \"0.15.1\",\n  \"gaitctl_revision\": null,\n  "
                          "\"services\": [\n    {\n      \"name\": \"patchd\",\n      "
                          "\"version\": null,\n      \"revision\": null,\n      \"error\": ",
                          0),
            0u)
      << run.out;
}

// A robot with daemon 0.15.1 installed, where joyd still runs a deleted 0.15.0 binary.
struct Robot {
  FakeDaemon patchd, gaitd, tunerd;

  explicit Robot(std::string_view gaitd_version = "0.15.1", std::string_view gaitd_rev = "null") {
    patchd.on("update.status",
              answers(R"([{"component":"daemon","installed":"0.15.1","phase":"idle",)"
                      R"("pinned":"0.15.1","last_checked":null},)"
                      R"({"component":"policies","installed":null,"phase":"idle"}])"));
    // The active release is listed second and the older one is marked golden, so code that took
    // the first or the golden entry would show revision 0000000. Other components get an empty
    // list, which leaves their revision unknown.
    patchd.on("update.listInstalled", [](const rpc::Request& request) {
      const bool daemon = json::to_string(*request.params).find("daemon") != std::string::npos;
      return FakeDaemon::Answer{FakeDaemon::result_line(
          request, daemon ? *json::parse(R"([{"version":"0.15.0","active":false,"golden":true,)"
                                         R"("source_revision":"0000000"},)"
                                         R"({"version":"0.15.1","active":true,"golden":false,)"
                                         R"("source_revision":"1fa8438c0ffee"}])")
                          : json::Value(json::Array{}))};
    });
    gaitd.on("hello",
             answers(R"({"api_version":40,"daemon_version":")" + std::string(gaitd_version) +
                     R"(","revision":)" + std::string(gaitd_rev) + "}"));
    // Mixes the object and array forms of a unit and covers running, restarting, absent and failed
    // ones. The joyd text needs the raw string delimiter x, because the bracket and quote that end
    // its path would close a plain raw string.
    tunerd.on(
        "system.services",
        answers(R"([{"unit":"gaitd.service","state":"active","identity":{"service":"gaitd",)"
                R"("version":"0.14.0","exe":"/opt/x/releases/0.14.0/bin/gaitd","pid":5}},)"
                R"({"unit":"joyd.service","state":"active","identity":{"service":"joyd",)"
                R"("version":"0.15.0","revision":"abcdef0123","exe":)"
                R"x("/opt/x/releases/0.15.0/bin/joyd (deleted)","pid":6}},)x"
                R"({"unit":"rangerd.service","state":"active","identity":{"service":"rangerd",)"
                R"("version":"dev","pid":7}},)"
                R"(["visord.service","restarting"],["linkd.service","active"],)"
                R"(["padbridge.service","absent"],["oldd.service","failed"]])"));
  }
  std::string at() const { return sockets(patchd, gaitd, tunerd); }
};

TEST(VersionCommand, UnitsComponentsAndTheirWarnings) {
  Robot robot;
  const auto run = gaitctl("version" + robot.at());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // gaitd has two versions here, 0.15.1 from its hello and 0.14.0 from its unit, and the older one
  // is shown without a warning. A dev build, an unknown build and an absent unit draw none either.
  // Units in trouble are warned about first, then joyd, whose 0.15.0 is behind the active 0.15.1.
  EXPECT_EQ(run.out,
            "gaitctl   0.15.1  rev unknown\n"
            "\nrunning\n"
            "  patchd     0.15.1   rev unknown\n"
            "  gaitd      0.15.1   rev unknown\n"
            "  tunerd     0.15.1   rev unknown\n"
            "\nunits\n"
            "  gaitd     active · 0.14.0\n"
            "  joyd      active · 0.15.0 (rev abcdef0)\n"
            "  rangerd   active · dev (not a release)\n"
            "  visord    restarting\n"
            "  linkd     active · build unknown\n"
            "  padbridge not installed\n"
            "  oldd      failed\n"
            "\ninstalled\n"
            "  daemon       0.15.1   rev 1fa8438\n"
            "  policies     none     rev unknown\n"
            "\n! visord exited and systemd is restarting it.\n  During an ordinary restart this "
            "shows for a few seconds. If it persists,\n  the daemon cannot start and nothing it "
            "does is happening — for visord that\n  is the camera and the WebRTC control channel. "
            "The journal has why it exits:\n  sudo journalctl -u visord -b | tail -30\n"
            "\n! oldd could not start and systemd has given up on it.\n  sudo journalctl -u oldd "
            "-b | tail -30\n"
            "\n! joyd is running 0.15.0 but the installed daemon release is 0.15.1.\n  The "
            "restart did not take effect, so the old binary is still the one serving.\n  An "
            "update schedules some of these a few seconds after it replies, so a report\n  taken "
            "during one can show this briefly. Otherwise restart it:\n  sudo systemctl restart "
            "joyd\n");
  EXPECT_EQ(tool_run::params_sent(robot.patchd, "update.listInstalled"),
            (std::vector<std::string>{R"({"component":"daemon"})", R"({"component":"policies"})"}));
  EXPECT_EQ(tool_run::params_sent(robot.tunerd, "hello").size(), 1u);

  const auto json_run = gaitctl("version --json" + robot.at());
  const std::string& out = json_run.out;
  // The identity goes from version straight to exe: an absent revision is left out there rather
  // than written as null. The offset found then serves to check that units stand between services
  // and components.
  const auto units = out.find(
      "\n  \"units\": [\n    {\n      \"unit\": \"gaitd.service\",\n      "
      "\"state\": \"active\",\n      \"identity\": {\n        "
      "\"service\": \"gaitd\",\n        \"version\": \"0.14.0\",\n        "
      "\"exe\": ");
  ASSERT_NE(units, std::string::npos) << out;
  EXPECT_LT(out.find("\"services\""), units);
  EXPECT_LT(units, out.find("\"components\""));
  EXPECT_NE(out.find("\"identity\": null"), std::string::npos);
  EXPECT_NE(out.find("{\n      \"name\": \"daemon\",\n      \"installed\": \"0.15.1\",\n      "
                     "\"revision\": \"1fa8438c0ffee\",\n      \"pinned\": \"0.15.1\"\n    }"),
            std::string::npos)
      << out;
  // The closing brace is part of the expected text, so it also proves that no "pinned" follows. An
  // absent pin is left out, while installed and revision stay as null.
  EXPECT_NE(out.find("{\n      \"name\": \"policies\",\n      \"installed\": null,\n      "
                     "\"revision\": null\n    }"),
            std::string::npos);
}

TEST(VersionCommand, ADaemonBehindTheInstalledReleaseIsNamed) {
  // The revisions abcdef0123 and 1fa8438c0ffee share no prefix, so gaitd is named with both cut to
  // seven characters. patchd gives no revision and its 0.15.1 equals the installed version, so it
  // is not.
  Robot robot("0.15.0", R"("abcdef0123")");
  const auto run = gaitctl("version" + robot.at());
  EXPECT_NE(run.out.find("  gaitd      0.15.0   rev abcdef0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n! gaitd is running 0.15.0 (rev abcdef0) but the installed daemon "
                         "release is 0.15.1 (rev 1fa8438).\n  gaitd is in on_apply's restart "
                         "set"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("patchd is running"), std::string::npos);

  // The same revision prefix means the same build, whatever the version says.
  Robot same("0.15.0", R"("1fa8438")");
  EXPECT_EQ(gaitctl("version" + same.at()).out.find("gaitd is running"), std::string::npos);
}

TEST(VersionCommand, UnreadableAnswersLeaveTheirListsEmpty) {
  // Three different failures: a refused hello, an object where a list is expected, and a refused
  // services call. Only the hello leads to a warning; the two lists just lose their headings.
  FakeDaemon patchd, gaitd, tunerd;
  patchd.on("hello", FakeDaemon::error(-32601, "hello is not served"));
  patchd.on("update.status", answers(R"({"not":"a list"})"));
  tunerd.on("system.services", FakeDaemon::error(3, "no systemd here"));
  const auto run = gaitctl("version" + sockets(patchd, gaitd, tunerd));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "gaitctl   0.15.1  rev unknown\n\nrunning\n"
            "  patchd     unavailable — hello is not served\n"
            "  gaitd      0.15.1   rev unknown\n"
            "  tunerd     0.15.1   rev unknown\n"
            "\n! patchd could not be asked what it is running: hello is not served\n");
  // A connection made asks for the components even when hello failed.
  EXPECT_EQ(tool_run::params_sent(patchd, "update.status").size(), 1u);
}

}  // namespace version_report_tests
