// The system commands and the journal tail against a stand-in tunerd.
#include <gaitctl/commands/system/system_text.hpp>
#include <json/reader.hpp>

#include <gtest/gtest.h>

#include "tool_run_fixture.hpp"

namespace {

using testing::FakeDaemon;
using tool_run::answers;
using tool_run::at;
using tool_run::gaitctl;
using tool_run::params_sent;

// The text rounds down to whole minutes, so 59 seconds is "0m" and 3599 is "59m". Once a larger
// unit appears the smaller ones stay, even at zero: 86400 gives "1d 0h 0m", and 90000, an hour
// more, gives "1d 1h 0m".
TEST(UptimeText, WholeMinutesHoursAndDays) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0m"},       {59, "0m"},         {60, "1m"},          {3599, "59m"},
      {3600, "1h 0m"}, {86399, "23h 59m"}, {86400, "1d 0h 0m"}, {90000, "1d 1h 0m"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(gaitctl::commands::uptime_text(seconds), text) << seconds;
}

TEST(SystemCommands, TextsOfEachAnswer) {
  struct Case {
    std::string words;
    std::string method;
    std::string result;
    std::string params;
    std::string out;
  };
  // In array form system.info runs name, serial, uptime and a flag that adds the simulation line
  // when true. A missing serial gets a line of its own saying so, while a missing flag adds
  // nothing. A PIN answer with is_default true brings the factory default note after the PIN.
  const Case cases[] = {
      {"system info", "system.info", R"({"name":"zorl-7","uptime_seconds":3600})", "{}",
       "name    zorl-7\nserial  unknown on this board\nuptime  1h 0m\n"},
      {"system info", "system.info", R"(["zorl-7","S-1",90000,true])", "{}",
       "name    zorl-7\nbody    MuJoCo (this is a simulated zorl)\nserial  S-1\nuptime  1d 1h "
       "0m\n"},
      {"system set-name 'Big Bird'", "system.setName", R"({"name":"Big Bird"})",
       R"({"name":"Big Bird"})",
       "name    Big Bird\nBluetooth advertises it within a few seconds; a phone must re-scan to "
       "see it\n"},
      {"system pin", "system.pairingPin", R"({"pin":"482916","is_default":false})", "{}",
       "pairing PIN  482916\n"},
      {"system pin", "system.pairingPin", R"({"pin":"000000","is_default":true})", "{}",
       "pairing PIN  000000\nThis is the factory default, so it authorises nothing — anyone in "
       "range \nknows it. Set a per-robot PIN:  sudo gaitctl system set-pin <6 digits>\n"},
      // The tool leaves the PIN's form to tunerd.
      {"system set-pin 12", "system.setPairingPin", R"({"pin":"12","is_default":false})",
       R"({"pin":"12"})", "pairing PIN  12\n"},
      {"system reboot --yes", "system.reboot", R"({"in_seconds":5})", "{}", "rebooting in 5s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " " + c.result);
    FakeDaemon tunerd;
    tunerd.on(c.method, answers(c.result));
    const auto run = gaitctl(c.words + at(tunerd));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // Commands without arguments must still send an empty object as their params.
    EXPECT_EQ(params_sent(tunerd, c.method), std::vector<std::string>{c.params});
  }
}

TEST(SystemCommands, JsonErrorsAndUnreadableAnswers) {
  FakeDaemon tunerd;
  // The uptime is read as an unsigned number, so -1 has to be rejected as unreadable and not
  // wrapped into a huge uptime.
  tunerd.on("system.info", answers(R"({"name":"zorl-7","uptime_seconds":-1})"));
  tunerd.on("system.pairingPin", answers(R"({"is_default":true,"pin":"1"})"));
  tunerd.on("system.setPairingPin", FakeDaemon::error(3, "a PIN is six digits"));
  auto run = gaitctl("system info" + at(tunerd));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "error: cannot read the daemon's answer (invalid value: integer `-1`, expected u64). "
            "Are gaitctl and tunerd the same build?\n");

  // With --json the factory default note is left out, though is_default is true, so stdout stays
  // parseable.
  run = gaitctl("system pin --json" + at(tunerd));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({"is_default":true,"pin":"1"})"
                     "\n");

  run = gaitctl("system set-pin 12" + at(tunerd));
  // The scripted code 3 gives status 2, the same status as clashing options on the command line.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: a PIN is six digits\n");
}

TEST(LogsCommand, SendsTheServiceAsTypedWithTheDefaultsAndPrintsTheLines) {
  struct Case {
    std::string words;
    std::string params;
  };
  // "gaitd" goes out without a ".service" suffix, leaving tunerd to complete the name. The -1
  // after -b must be taken as that option's value, not as another option.
  const Case cases[] = {
      {"logs gaitd", R"({"boot":0,"lines":100,"unit":"gaitd"})"},
      {"logs joyd.service -n 5 -b -1", R"({"boot":-1,"lines":5,"unit":"joyd.service"})"},
      {"logs linkd --lines 0 --boot 2", R"({"boot":2,"lines":0,"unit":"linkd"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    FakeDaemon tunerd;
    tunerd.on("system.logs",
              answers(R"({"unit":"gaitd.service","lines":["one","two"],"truncated":false})"));
    const auto run = gaitctl(c.words + at(tunerd));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "one\ntwo\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(params_sent(tunerd, "system.logs"), std::vector<std::string>{c.params});
  }
}

// Stdout carries log lines alone, so that the command can be piped, and remarks go to stderr. They
// name the unit from the answer, "gaitd.service", not the "gaitd" that was typed.
TEST(LogsCommand, NotesGoToStderrWithTheUnitTheDaemonNamed) {
  FakeDaemon tunerd;
  tunerd.on("system.logs", [](const rpc::Request& request) {
    // The handler picks its answer by searching the params as text. This works because the writer
    // puts no space after the colon.
    const bool truncated =
        json::to_string(*request.params).find("\"boot\":-1") != std::string::npos;
    const std::string result = truncated
                                   ? R"({"unit":"gaitd.service","lines":["late"],"truncated":true})"
                                   : R"({"unit":"gaitd.service","lines":[],"truncated":false})";
    return FakeDaemon::Answer{FakeDaemon::result_line(request, *json::parse(result))};
  });
  auto run = gaitctl("logs gaitd" + at(tunerd));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "no lines for gaitd.service in boot 0 — it may not have run then. `systemctl status "
            "gaitd.service` says whether it is running now.\n");

  run = gaitctl("logs gaitd -b -1" + at(tunerd));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "late\n");
  EXPECT_EQ(run.err,
            "note: older lines were dropped to fit one reply. For more, `journalctl -u "
            "gaitd.service --boot=-1`.\n");

  // An empty list brings no remark under --json, since the reader can see the empty array.
  run = gaitctl("logs gaitd --json" + at(tunerd));
  EXPECT_EQ(run.out, R"({"lines":[],"truncated":false,"unit":"gaitd.service"})"
                     "\n");
  EXPECT_EQ(run.err, "");
}

// The 20000 lines of 60 characters and a newline come to 1,220,000 bytes. Once head has its line
// and exits, further writes meet a closed pipe, and the tool must stop without reporting that as
// an error.
TEST(LogsCommand, AReaderThatGoesEndsItQuietly) {
  // Far more than a pipe holds, so the tool is still writing when head leaves.
  json::Array lines(20000, json::Value(std::string(60, 'x')));
  FakeDaemon tunerd;
  tunerd.on("system.logs", FakeDaemon::result(json::Object{
                               {"unit", "gaitd.service"}, {"lines", lines}, {"truncated", false}}));
  testing::TempFolder folder("logs-head");
  const std::string err = (folder / "err").string();
  // The tool's stderr goes to a file because what the pipeline returns is head's output.
  const std::string out = testing::shell_output(std::string(GAITCTL_EXE) + " logs gaitd" +
                                                at(tunerd) + " 2>" + err + " | head -1");
  EXPECT_EQ(out, std::string(60, 'x') + "\n");
  EXPECT_EQ(testing::file_text(folder / "err"), "");
}

TEST(LogsCommand, ATunerdThatIsNotThereIsStatusThree) {
  testing::TempFolder folder("logs-absent");
  const auto run = gaitctl("logs gaitd --config-socket " + (folder / "none.sock").string());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err.rfind("error: cannot reach tunerd at ", 0), 0u) << run.err;
}

}  // namespace
