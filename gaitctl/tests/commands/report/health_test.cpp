// The health report: its text from gathered records, and the command
// against stand-ins for patchd, gaitd and tunerd and the real gaitd.
#include <gaitctl/commands/report/health_report.hpp>
#include <json/reader.hpp>
#include <testing/program_process.hpp>

#include <gtest/gtest.h>

#include "gaitd_runs.hpp"
#include "tool_run_fixture.hpp"

namespace health_report_tests {

using gaitctl::CameraStats;
using gaitctl::RemoteStatus;
using gaitctl::commands::health_text;
using gaitctl::commands::HealthReport;
using testing::FakeDaemon;
using tool_run::answers;
using tool_run::gaitctl;

// Reports are rendered against this fixed time instead of the real clock, so ages come out exact:
// a stamp of kNow - 120 reads as "2 minutes ago" on any machine.
constexpr std::int64_t kNow = 1'800'000'000;

// Turns a gaitd answer into the struct the report takes. A text that parses but does not fit the
// type fails the test, yet a default result is returned, so the remaining cases of a table still
// run.
rpc::HealthResult health(std::string_view json_text) {
  auto read = json::read_value<rpc::HealthResult>(*json::parse(json_text));
  EXPECT_TRUE(read) << json_text;
  return read ? *read : rpc::HealthResult{};
}

// The report's lines before the software section.
std::string robot_part(const HealthReport& report) {
  // The newline that is found is the blank line before the heading, so the part kept still ends
  // with the newline of its own last line. Without the heading, find gives npos and the whole text
  // comes back, which then fails the exact comparisons.
  const std::string text = health_text(report, kNow);
  return text.substr(0, text.find("\nsoftware\n"));
}

// Answers are written both as objects and as arrays; an array fills the members by position, so
// "bus":[4,3] means 4 consecutive errors and 3 startup failures. The expected line shows that
// running read failures take precedence over startup failures.
TEST(HealthText, RobotLines) {
  // Worked numbers: 10 stale reads over 1000 ticks give "1 in 100"; 49.96 Hz prints as 50.0, 87.5
  // percent as 88, and 1200000 kHz as 1200 MHz. Throttling shows when either sign is present:
  // level 0 with a lowered clock, or level 2 at the full clock. With level 0 and the full clock
  // the cpu line is left out altogether.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"healthy":true})", "robot     healthy\n  bus       ok\n"},
      {R"({"healthy":false,"degraded":true})",
       "robot     degraded: no reason given\n  bus       ok\n"},
      {R"({"healthy":false,"reason":"no motors","bus":{"startup_failures":3}})",
       "robot     unhealthy: no motors\n  bus       waiting for a robot to answer, 3 attempts\n"},
      {R"({"healthy":true,"bus":[4,3]})",
       "robot     healthy\n  bus       4 consecutive read failures\n"},
      {R"({"healthy":true,"control_loop":{"target_hz":50,"ticks":9,"missed":1,"last_tick_age_ms":3}})",
       "robot     healthy\n  loop      not measured yet, of 50.0 Hz · 9 ticks · 1 missed · last 3 "
       "ms "
       "ago\n  bus       ok\n"},
      {R"({"healthy":true,"control_loop":[50,49.96,1000,0,20],"imu":[true,10,24]})",
       "robot     healthy\n  loop      50.0 of 50.0 Hz · 1000 ticks · 0 missed · last 20 ms ago\n"
       "  bus       ok\n  imu       ready, 10 stale reads — 1 in 100\n"},
      {R"({"healthy":true,"imu":{"ready":false,"stale_blocks":30,"consecutive_stale_blocks":25}})",
       "robot     healthy\n  bus       ok\n  imu       not ready, orientation frozen — 25 stale "
       "reads running\n"},
      // Without a loop there are no ticks to set the stale reads against.
      {R"({"healthy":true,"imu":{"ready":true,"stale_blocks":3}})",
       "robot     healthy\n  bus       ok\n  imu       ready, 3 stale reads\n"},
      {R"({"healthy":true,"imu":{}})",
       "robot     healthy\n  bus       ok\n  imu       not ready\n"},
      {R"({"healthy":true,"battery":[11.456,87.5],"motors":["left_knee",51.5,40.2],)"
       R"("cpu_temp_c":55})",
       "robot     healthy\n  bus       ok\n  battery   11.46 V (88%)\n  motors    52 °C max "
       "(left_knee) · 40 °C mean\n  cpu       55 °C\n"},
      {R"({"healthy":true,"cpu_throttle":{"level":0,"max_level":3,"khz":1800000,"max_khz":1800000}})",
       "robot     healthy\n  bus       ok\n"},
      {R"({"healthy":true,"cpu_temp_c":70.4,"cpu_throttle":[0,3,1200000,1800000]})",
       "robot     healthy\n  bus       ok\n  cpu       70 °C · throttled to 1200 of 1800 MHz "
       "(level 0 of 3)\n"},
      {R"({"healthy":true,"cpu_throttle":[2,3,1800000,1800000]})",
       "robot     healthy\n  bus       ok\n  cpu       throttled to 1800 of 1800 MHz (level 2 of "
       "3)\n"},
  };
  for (const auto& [answer, text] : cases) {
    // One expectation serves the whole table, so the answer is attached to a failure to tell which
    // case broke.
    SCOPED_TRACE(answer);
    // The other sources stay unset, and an unset source adds no line, so the text compared holds
    // robot lines alone.
    EXPECT_EQ(robot_part(HealthReport{.robot = health(answer)}), text);
  }
}

// Three distinct states: an error is cut at its first line break, here \r\n, so the hint is
// dropped; an empty error still gets a word after the dash; and with neither a result nor an error
// there is no dash at all.
TEST(HealthText, RobotUnavailable) {
  EXPECT_EQ(robot_part(HealthReport{.robot_error = "cannot reach gaitd at /x\r\nhint"}),
            "robot     unavailable — cannot reach gaitd at /x\n");
  EXPECT_EQ(robot_part(HealthReport{.robot_error = ""}), "robot     unavailable — unavailable\n");
  EXPECT_EQ(robot_part(HealthReport{}), "robot     unavailable\n");
}

TEST(HealthText, CameraLine) {
  // The report has no robot result, so its text opens with the "unavailable" line; cutting from
  // "camera" removes that. The target stays at 30 fps throughout. If the camera line vanished,
  // substr would throw on npos and the test would fail.
  const auto line = [](double fps, std::uint64_t dropped, std::uint32_t consumers) {
    HealthReport report{.camera = CameraStats{fps, 30, 640, 480, "UYVY", 100, dropped, consumers}};
    const std::string text = robot_part(report);
    return text.substr(text.find("camera"));
  };
  // 27.0 is exactly nine tenths of the 30 fps target and still counts as on target, so the target
  // is not mentioned. At 26.9 in the next case it is. The dropped count likewise appears only when
  // it is above zero.
  EXPECT_EQ(line(27.0, 0, 0), "camera    27.0 fps, 640x480 UYVY — no viewer\n");
  EXPECT_EQ(line(26.9, 2, 1),
            "camera    26.9 fps (target 30), 640x480 UYVY, 2 dropped — 1 viewer\n");
  EXPECT_EQ(line(30, 0, 3), "camera    30.0 fps, 640x480 UYVY — 3 viewers\n");
}

TEST(HealthText, CentralLineFromAccountAndLink) {
  using namespace gaitctl::remote_link;
  // An account answer that names an account. The empty result below it means patchd answered that
  // nobody is signed in, which differs from nullopt, where there is no account answer at all.
  const auto signed_in = rpc::AccountStatusResult{.account = rpc::Account{.username = "ana"}};
  const auto signed_out = rpc::AccountStatusResult{};
  // Takes an age in seconds and stores a time stamp, so a negative age yields a stamp ahead of
  // kNow.
  const auto remote = [](std::int64_t since_ago, gaitctl::RemoteLink link) {
    return RemoteStatus{"relay", kNow - since_ago, std::move(link)};
  };
  // A central of nullopt means that the line must be absent, not that it is empty.
  struct Case {
    std::optional<rpc::AccountStatusResult> account;
    std::optional<RemoteStatus> remote;
    std::optional<std::string> central;
  };
  const std::string not_signed_in =
      "not signed in: reachable on its own network only · `gaitctl account login`";
  // The ages sit on the edges of the units: 59 s is "just now", 60 s is 1 minute, and 3599 s is
  // cut down to 59 minutes rather than rounded to an hour. A heartbeat 60 s old is still fine and
  // one of 61 s is stale. Where the two sources disagree, a link that reports SignedOut wins over
  // a signed-in account, while a link registered under another name keeps its line and gains a
  // warning.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {signed_out, std::nullopt, not_signed_in},
      {signed_in, std::nullopt, "signed in as ana, connection not reported (is visord running?)"},
      {signed_in, remote(5, SignedOut{}), not_signed_in},
      {signed_in, remote(59, Connecting{}), "connecting as ana, just now"},
      {std::nullopt, remote(60, Connecting{}), "connecting, 1 minute ago"},
      {std::nullopt, remote(3599, Connecting{}), "connecting, 59 minutes ago"},
      {std::nullopt, remote(3600, Connecting{}), "connecting, 1 hour ago"},
      {std::nullopt, remote(86400, Connecting{}), "connecting, 1 day ago"},
      // A time stamp ahead of the clock counts as now.
      {std::nullopt, remote(-100, Connecting{}), "connecting, just now"},
      {signed_in, remote(120, Registered{"ana", "p1", kNow - 60}),
       "registered as ana 2 minutes ago · last heartbeat 60 s ago"},
      {std::nullopt, remote(120, Registered{std::nullopt, "p1", kNow - 61}),
       "registered as an account it did not name 2 minutes ago · last heartbeat 61 s ago — "
       "stale, visord's relay may be stuck"},
      {signed_in, remote(0, Registered{"bo", "p1", kNow}),
       "registered as bo just now · last heartbeat 0 s ago\n            ! signed in as ana, but "
       "listed under bo"},
      {signed_in, remote(7200, Refused{}),
       "the service refused the token for ana 2 hours ago · `gaitctl account login`"},
      {std::nullopt, remote(0, Refused{}),
       "the service refused the token just now · `gaitctl account login`"},
      {std::nullopt, remote(0, Retrying{"dns failed\nmore"}),
       "not connected, retrying (first failed just now): dns failed"},
      {std::nullopt, remote(0, Retrying{""}),
       "not connected, retrying (first failed just now): no reason given"},
  };
  for (const Case& c : cases) {
    const std::string text = robot_part(HealthReport{.remote = c.remote, .account = c.account});
    // The label is matched with its padding, so the bare word inside some other message would not
    // be taken for the line.
    const auto at = text.find("central   ");
    if (!c.central) {
      EXPECT_EQ(at, std::string::npos) << text;
      // The checks below dereference c.central, so a case without a line has to stop here.
      continue;
    }
    // Has to be fatal, because substr would throw on npos.
    ASSERT_NE(at, std::string::npos) << *c.central;
    // Compares up to the end of the robot part, which also proves that the central line is its
    // last and that the mismatch warning belongs to it.
    EXPECT_EQ(text.substr(at), "central   " + *c.central + "\n");
  }
}

// The three daemons one run of the tool talks to, each on its own socket. They live as long as
// this object, so it must outlast the gaitctl runs that use its paths.
struct Robot {
  FakeDaemon patchd, gaitd, tunerd;

  // Only the health and account answers are set here; a test adds further ones through on() before
  // it runs the tool.
  explicit Robot(std::string_view robot_health) {
    gaitd.on("robot.health", answers(std::string(robot_health)));
    patchd.on("account.status",
              answers(R"({"account":{"username":"ana","token_expires_in":60,"refreshable":true},)"
                      R"("login":null,"last_error":null})"));
  }
  // The options naming the three sockets. The text starts with a space because callers append it
  // directly to the subcommand, as in "health --json" + at().
  std::string at() const {
    return " --socket " + patchd.path().string() + " --robot-socket " + gaitd.path().string() +
           " --config-socket " + tunerd.path().string();
  }
};

// Status 0 is healthy and 5 is any readable answer that is not, degraded included. Status 3 means
// no usable answer: "bus":null makes the whole result unreadable, so the legible "healthy":false
// beside it does not lead to 5.
TEST(HealthCommand, VerdictGivesTheExitStatus) {
  const std::pair<std::string_view, int> cases[] = {
      {R"({"healthy":true})", 0},
      {R"({"healthy":false,"degraded":true})", 5},
      {R"({"healthy":false,"reason":"policy unavailable"})", 5},
      {R"({"healthy":false,"bus":null})", 3},
  };
  for (const auto& [answer, status] : cases) {
    SCOPED_TRACE(answer);
    Robot robot(answer);
    for (const std::string form : {"health", "health --json"}) {
      const auto run = gaitctl(form + robot.at());
      EXPECT_EQ(run.status, status) << form;
      // The verdict travels in the exit status and the report on stdout; stderr stays empty even
      // when the status is not 0.
      EXPECT_EQ(run.err, "") << form;
    }
  }
}

TEST(HealthCommand, TextReportAndTheRequestWithoutHello) {
  Robot robot(R"({"healthy":false,"degraded":true})");
  const auto run = gaitctl("health" + robot.at());
  EXPECT_EQ(run.status, 5);
  // The camera and remote lines come from files this test does not own.
  EXPECT_EQ(run.out.rfind("robot     degraded: no reason given\n  bus       ok\n", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\nsoftware\n  patchd    0.15.1 (rev unknown)\n  gaitd     0.15.1 (rev "
                         "unknown)\n  tunerd    0.15.1 (rev unknown)\n"),
            std::string::npos)
      << run.out;
  // The version report greets gaitd; the health request goes on a connection of its own without.
  const auto lines = robot.gaitd.lines();
  // Fatal, since the next lines index into the list. Exactly two requests also rules out a second
  // greeting before the health request.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"method\":\"hello\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"method\":\"robot.health\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"id\":1"), std::string::npos) << lines[1];
  EXPECT_EQ(tool_run::params_sent(robot.patchd, "account.status").size(), 1u);
}

// A missing robot answer must not cost the rest of the report. The first half covers a socket
// nobody listens on, the second an answer that cannot be read; both end in status 3.
TEST(HealthCommand, GaitdDownOrUnreadable) {
  testing::TempFolder dir("health-down");
  FakeDaemon patchd, tunerd;
  // The folder exists but the socket in it was never created, so connecting fails with "No such
  // file or directory", and the message can be compared in full.
  auto run = gaitctl("health --socket " + patchd.path().string() + " --robot-socket " +
                     (dir / "gone.sock").string() + " --config-socket " + tunerd.path().string());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
  const std::string first = "robot     unavailable — cannot reach gaitd at " +
                            (dir / "gone.sock").string() +
                            ": No such file or directory (os error 2)\n";
  EXPECT_EQ(run.out.substr(0, first.size()), first);
  EXPECT_NE(run.out.find("\nsoftware\n  patchd    0.15.1 (rev unknown)\n  gaitd     unavailable "
                         "— cannot reach gaitd"),
            std::string::npos)
      << run.out;

  // The battery lacks its percent. That one missing field discards the whole robot result, so the
  // JSON carries robot_error in place of robot.
  Robot robot(R"({"healthy":true,"battery":{"volts":12}})");
  run = gaitctl("health --json" + robot.at());
  EXPECT_EQ(run.status, 3);
  auto report = json::parse(run.out);
  ASSERT_TRUE(report) << run.out;
  EXPECT_EQ(report->as_object().find("robot"), nullptr);
  EXPECT_EQ(report->as_object().find("robot_error")->as_string(),
            "gaitd answered robot.health unreadably: missing field `percent`");
}

// The answer lists imu first and healthy later, but the output follows its own fixed order.
// Members the answer left out are filled in, as with the zeros of bus and the stale counts, 55 is
// written as 55.0, and a false degraded is omitted.
TEST(HealthCommand, JsonMembersInOrder) {
  Robot robot(R"({"imu":{"ready":true},"healthy":true,"cpu_temp_c":55,"degraded":false})");
  const auto run = gaitctl("health --json" + robot.at());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\n  \"robot\": {\n    \"healthy\": true,\n    \"cpu_temp_c\": 55.0,\n"
                          "    \"bus\": {\n      \"consecutive_errors\": 0,\n      "
                          "\"startup_failures\": 0\n    },\n    \"imu\": {\n      \"ready\": "
                          "true,\n      \"stale_blocks\": 0,\n      \"consecutive_stale_blocks\": "
                          "0\n    }\n  },\n  \"software\": {\n    \"gaitctl\": \"0.15.1\",\n",
                          0),
            0u)
      << run.out;
  const auto software = run.out.find("\n  \"software\": ");
  // The pattern includes the closing brace of the whole object, so finding it shows that account
  // is the last member.
  const auto account = run.out.find(
      "\n  \"account\": {\n    \"account\": {\n      \"username\": \"ana\",\n      "
      "\"token_expires_in\": 60,\n      \"refreshable\": true\n    },\n    \"login\": null,\n    "
      "\"last_error\": null\n  }\n}\n");
  EXPECT_NE(account, std::string::npos) << run.out;
  EXPECT_LT(software, account);
  EXPECT_EQ(run.out.find("robot_error"), std::string::npos);
}

TEST(HealthCommand, SourceWarningsAndTheCheckNotes) {
  Robot robot(R"({"healthy":true})");
  // Uses the real clock, because the tool runs as a process with its own time. 604800 s is 7 days
  // of 86400 s, and the few seconds a run may take still leave it at 7 whole days.
  const auto week_ago = std::to_string(std::time(nullptr) - 604800);
  // The two components cover both kinds of silence: daemon has an answer that is a week old, while
  // policies has no last_checked at all, just a failed attempt whose error is repeated in the
  // report.
  robot.patchd.on("update.status",
                  answers(R"([{"component":"daemon","installed":"0.15.1","phase":"idle",)"
                          R"("last_checked":)" +
                          week_ago +
                          R"(},{"component":"policies","installed":null,"phase":"idle",)"
                          R"("last_check_attempt":{"at":5,"error":"dns failed"}}])"));
  robot.patchd.on("update.check", FakeDaemon::error(1, "an update is in progress"));
  const std::string stale_daemon =
      "\n! the daemon update source has not answered in 7 days.\n  A robot that cannot reach it "
      "still reads as up to date, because the only thing\n  that fails is the check. "
      "`journalctl -u patchd` has each attempt and why.\n";
  const std::string never_policies =
      "\n! the policies update source has not answered once on this robot.\n  A robot that cannot "
      "reach it still reads as up to date, because the only thing\n  that fails is the check. "
      "The last check failed: dns failed\n  `gaitctl update check` tries again now.\n";
  const std::string busy =
      "\n! the {} update source was not checked: an update is in progress. What is shown is the "
      "last check before it.\n";
  // Fills the component name into a copy of the note, leaving the pattern intact for the next
  // call.
  const auto busy_for = [&](std::string name) {
    std::string text = busy;
    return text.replace(text.find("{}"), 2, name);
  };

  auto run = gaitctl("health" + robot.at());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find("  daemon    0.15.1 installed\n            source last answered 7 days ago\n"
                   "  policies  none installed\n            source has never answered on "
                   "this robot\n            last check failed: dns failed\n"),
      std::string::npos)
      << run.out;
  // The warnings close the report, daemon before policies, and do not change the exit status,
  // which stays 0.
  EXPECT_TRUE(run.out.ends_with(stale_daemon + never_policies)) << run.out;
  // A plain health run reads the stored status and asks for no new check.
  EXPECT_TRUE(tool_run::params_sent(robot.patchd, "update.check").empty());

  run = gaitctl("health --check" + robot.at());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      run.out.ends_with(stale_daemon + never_policies + busy_for("daemon") + busy_for("policies")))
      << run.out;
  // With --check each component is asked for once, in the order of the status list. The comparison
  // is exact because the run before it sent no checks, so it has to come before the third run.
  EXPECT_EQ(tool_run::params_sent(robot.patchd, "update.check"),
            (std::vector<std::string>{R"({"component":"daemon"})", R"({"component":"policies"})"}));

  // Another refusal is not an update in progress.
  robot.patchd.on("update.check", FakeDaemon::error(2, "no such component"));
  run = gaitctl("health --check" + robot.at());
  EXPECT_EQ(run.out.find("was not checked"), std::string::npos) << run.out;
}

#ifdef GAITD_EXE
TEST(HealthCommand, RealDaemonWithoutPoliciesIsUnhealthy) {
  gaitd_runs::RealGaitd gaitd;
  ASSERT_TRUE(gaitd.started()) << gaitd.output();
  FakeDaemon patchd, tunerd;
  const auto run = gaitctl("health --socket " + patchd.path().string() + " --robot-socket " +
                           gaitd.socket() + " --config-socket " + tunerd.path().string());
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  // Matches a prefix without a line end, leaving open what follows the reason. The bus check below
  // likewise asks for the label alone, not for a particular state.
  EXPECT_EQ(run.out.rfind("robot     unhealthy: policy unavailable", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\n  bus       "), std::string::npos);
}
#endif

}  // namespace health_report_tests
