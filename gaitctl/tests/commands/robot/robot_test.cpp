// The robot's one-shot levers and quack, run as the program against the
// scriptable gaitd stand-in and against the real daemon on its fake body.
#include "gaitd_runs.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using gaitctl_test::result_line;
using gaitd_runs::gaitctl;
using gaitd_runs::json_of;
using gaitd_runs::on_socket;
using gaitd_runs::ProgramRun;
using gaitd_runs::requests;
using testing::FakeDaemon;

// Each case starts its own FakeDaemon, so the request log holds one run's traffic: the hello, then
// the command. Some words appear twice with different answers. `robot enable --off` prints the
// tool's own text when the answer has no reason, and the daemon's reason in its place when there
// is one.
TEST(RobotCommands, EachLeverSendsItsParamsAndSaysWhatWasAccepted) {
  struct Case {
    std::string words;
    std::string method;
    std::string params;  // as JSON, floats written as floats
    std::string answer;
    std::string printed;
  };
  const Case cases[] = {
      {"robot init", "robot.init", "{}", R"({"accepted":true})",
       "standing up — about two seconds to the home pose\n"},
      {"robot enable", "robot.enable", R"({"on":true,"toggle":false})", R"({"accepted":true})",
       "the policy has the robot\n"},
      {"robot enable --off", "robot.enable", R"({"on":false,"toggle":false})",
       R"({"accepted":true})", "the policy let go — the robot holds its pose\n"},
      {"robot enable --off", "robot.enable", R"({"on":false,"toggle":false})",
       R"({"accepted":true,"reason":"disabled — returning to the home pose"})",
       "disabled — returning to the home pose\n"},
      {"robot enable --toggle", "robot.enable", R"({"on":true,"toggle":true})",
       R"({"accepted":true,"reason":"enabled — driving"})", "enabled — driving\n"},
      {"robot relax --yes", "robot.relax", "{}", R"({"accepted":true,"reason":null})",
       "torque off\n"},
      {"robot reboot-motors", "robot.rebootMotors", R"({"ids":[]})", R"([true])",
       "rebooting every servo, torque off — then `robot init` or Start\n"},
      {"robot reboot-motors 3 7", "robot.rebootMotors", R"({"ids":[3,7]})", R"({"accepted":true})",
       "rebooting servos [3, 7], torque off — then `robot init` or Start\n"},
      {R"(robot do 'a"b\')", "robot.do", R"({"skill":"a\"b\\"})", R"({"accepted":true})",
       "\"a\\\"b\\\\\" queued\n"},
      {"robot mode", "robot.mode", "{}", R"({"mode":"roller"})", "roller\n"},
      {"robot look 0.5 0 0.1", "robot.look", R"({"x":0.5,"y":0.0,"z":0.1,"neck_pitch":0.0})",
       R"({"clamped":true,"head":{"neck_pitch":0.1,"head_pitch":-0.2,"head_yaw":0.3,"head_roll":0}})",
       "head → neck_pitch +0.10  head_pitch -0.20  head_yaw +0.30  head_roll +0.00 rad\n"
       "out of reach — this is the closest the head can look\n"},
      {"robot look 0.3 0 0.1", "robot.look", R"({"x":0.3,"y":0.0,"z":0.1,"neck_pitch":0.0})",
       R"({"clamped":false,"head":{"head_yaw":-0.004}})",
       "head → neck_pitch +0.00  head_pitch +0.00  head_yaw -0.00  head_roll +0.00 rad\n"},
      {"robot look 1 0.5 -0.1 --neck-pitch -0.2", "robot.look",
       R"({"x":1.0,"y":0.5,"z":-0.1,"neck_pitch":-0.2})", R"([[0.25,0.5,1.25,-0.126],false])",
       "head → neck_pitch +0.25  head_pitch +0.50  head_yaw +1.25  head_roll -0.13 rad\n"},
      {"quack", "robot.sound", R"({"tag":"chirp"})", R"({"accepted":true})", "🔊\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    FakeDaemon daemon;
    daemon.on(c.method, FakeDaemon::result(json_of(c.answer)));
    ProgramRun run = gaitctl(on_socket(daemon, c.words));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(run.err, "");
    auto sent = requests(daemon);
    // This has to be an ASSERT, because the lines below index sent[0] and sent[1] and would read
    // past the end of a shorter log.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "hello");
    EXPECT_EQ(sent[1].method, c.method);
    EXPECT_EQ(sent[1].id, rpc::Id::number(2));
    // The params are compared as parsed values, not as text, so spacing in the table has no
    // bearing.
    EXPECT_EQ(sent[1].params, json_of(c.params));
  }
}

// A refusal is a well-formed answer whose accepted is false, and it ends with status 5. The
// daemon's reason becomes the error text as it stands. With the reason absent or null, as in
// `{"accepted":false}` and `[false,null]`, the tool falls back to "the robot refused".
TEST(RobotCommands, RefusalsFailWithTheReasonAndStatusFiveAndPrintNothing) {
  struct Case {
    std::string words;
    std::string method;
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"robot init", "robot.init", R"({"accepted":false,"reason":"policies are off"})",
       "error: policies are off\n"},
      {"robot init", "robot.init", R"({"accepted":false})", "error: the robot refused\n"},
      {"robot relax --yes", "robot.relax", R"([false,null])", "error: the robot refused\n"},
      {"robot enable --toggle", "robot.enable", R"({"accepted":false,"reason":"no IMU"})",
       "error: no IMU\n"},
      {"robot do kick_up", "robot.do",
       R"({"accepted":false,"reason":"no skill kick_up; this robot has roulade"})",
       "error: no skill kick_up; this robot has roulade\n"},
      {"quack", "robot.sound", R"({"accepted":false})", "error: the robot refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " " + c.answer);
    FakeDaemon daemon;
    daemon.on(c.method, FakeDaemon::result(json_of(c.answer)));
    ProgramRun run = gaitctl(on_socket(daemon, c.words));
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
  }
}

// With --json the tool prints without interpreting, so accepted:false ends with status 0 here,
// where the plain form of the command ends with 5. Sorting reaches nested objects too:
// `"z":{"b":...,"a":null}` comes out with a before b, while the order inside arrays stays.
TEST(RobotCommands, JsonPrintsTheAnswerAsItCameSortedAndCompactEvenWhenRefused) {
  FakeDaemon daemon;
  // The answer is supplied as text with its keys out of order and extra spaces, so the sorted,
  // compact output below is a visible change.
  daemon.on("robot.enable", [](const rpc::Request& request) {
    return FakeDaemon::Answer{result_line(
        request,
        R"({"reason":"policies are off", "accepted":false, "z":{"b":[1, 2.5],"a":null}})")};
  });
  ProgramRun run = gaitctl(on_socket(daemon, "robot enable --json"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({"accepted":false,"reason":"policies are off","z":{"a":null,"b":[1,2.5]}})"
                     "\n");
  EXPECT_EQ(run.err, "");

  // Not examined at all: an answer no record would take still prints.
  daemon.on("robot.look", FakeDaemon::result(json_of(R"({"head":{"eye":1}})")));
  // The same daemon serves a second run, now for another method. In the plain form an unknown
  // `eye` inside head ends the command with status 1.
  run = gaitctl(on_socket(daemon, "robot look 1 0 0 --json"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"head\":{\"eye\":1}}\n");
}

TEST(RobotCommands, DaemonErrorsGiveTheirMessageAloneAndTheStatusOfTheirCode) {
  // Pairs of an RPC error code and the exit status it must give. Codes 1, 3, 4 and 14 have
  // statuses of their own; the second row falls to the general status 1. It holds neighbours of
  // the mapped codes (0, 2 and 15) and JSON-RPC's negative "method not found".
  const std::pair<std::int32_t, int> codes[] = {{1, 4}, {3, 2},  {4, 5},      {14, 6},
                                                {0, 1}, {15, 1}, {-32601, 1}, {2, 1}};
  for (auto [code, status] : codes) {
    SCOPED_TRACE(code);
    FakeDaemon daemon;
    // The error object is spelled out by hand so that it can carry `data`, whose detail must not
    // reach the user. The id is copied from the request because JSON-RPC pairs a reply with its
    // request by id.
    daemon.on("robot.init", [code](const rpc::Request& request) {
      return FakeDaemon::Answer{R"({"jsonrpc":"2.0","id":)" +
                                std::to_string(gaitd_runs::id_of(request)) +
                                R"(,"error":{"code":)" + std::to_string(code) +
                                R"(,"message":"the bus is busy","data":{"detail":"hidden"}}})"
                                "\n"};
    });
    ProgramRun run = gaitctl(on_socket(daemon, "robot init"));
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: the bus is busy\n");
  }
}

// These answers are valid JSON of the wrong shape, which is kept apart from a refusal: status 1 in
// place of 5, with the reader's complaint inside a hint about mismatched builds.
TEST(RobotCommands, AnswersThatDoNotReadFailWithStatusOne) {
  struct Case {
    std::string words;
    std::string method;
    std::string answer;
    std::string reader_text;
  };
  // Reading head is strict in one direction: an unknown `eye` is an error, while missing angles
  // are accepted, so `{"head":{}}` is faulted for `clamped` alone. Types are not converted either,
  // so the string "yes" does not pass as a boolean.
  const Case cases[] = {
      {"robot look 1 0 0", "robot.look", R"({"clamped":false,"head":{"neck_pitch":0,"eye":1}})",
       "unknown field `eye`, expected one of `neck_pitch`, `head_pitch`, `head_yaw`, `head_roll`"},
      {"robot look 1 0 0", "robot.look", R"({"head":{}})", "missing field `clamped`"},
      {"robot init", "robot.init", "{}", "missing field `accepted`"},
      {"robot mode", "robot.mode", "null", "invalid type: null, expected struct ModeResult"},
      {"quack", "robot.sound", R"({"accepted":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " " + c.answer);
    FakeDaemon daemon;
    daemon.on(c.method, FakeDaemon::result(json_of(c.answer)));
    ProgramRun run = gaitctl(on_socket(daemon, c.words));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: cannot read the daemon's answer (" + c.reader_text +
                           "). Are gaitctl and gaitd the same build?\n");
  }
}

// A version mismatch is a warning, not a failure: the command's result and status stay as they
// would be, and the notice goes to stderr. The number 41 must differ from the version this gaitctl
// speaks, so raising the tool's version to 41 means changing this test as well.
TEST(RobotCommands, AnotherApiVersionWarnsOnceAndTheCommandStillRuns) {
  FakeDaemon daemon;
  daemon.on("hello", [](const rpc::Request& request) {
    return FakeDaemon::Answer{FakeDaemon::hello_line(request, 41)};
  });
  daemon.on("robot.init", FakeDaemon::result(json_of(R"({"accepted":true})")));
  ProgramRun run = gaitctl(on_socket(daemon, "robot init"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "standing up — about two seconds to the home pose\n");
  // rfind with position 0 tests for a prefix, which leaves the rest of the warning's wording free.
  EXPECT_EQ(run.err.rfind("warning: gaitd speaks API v41 and this gaitctl speaks v40", 0), 0u)
      << run.err;
  // The first newline being the last character means stderr holds exactly one line. On an empty
  // string both sides would be npos and agree, so it is the prefix check above that proves a
  // warning was printed.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// The folder exists but nothing creates the socket in it, so connecting fails with "No such file".
// Adding --json changes neither the status nor the message, because there is no answer to print.
TEST(RobotCommands, NoDaemonIsStatusThreeAndNothingOnStdout) {
  testing::TempFolder folder("robot-absent");
  const std::string socket = (folder / "gaitd.sock").string();
  for (const std::string words : {"robot init", "quack", "robot look 1 0 0 --json"}) {
    SCOPED_TRACE(words);
    ProgramRun run = gaitctl(words + " --robot-socket " + socket);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("error: cannot reach gaitd at " + socket + ": No such file", 0), 0u)
        << run.err;
  }
}

#ifdef GAITD_EXE
// Each test starts a daemon process of its own in a fresh folder, and the group is compiled only
// when the build defines GAITD_EXE.
class RealGaitd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings must be on disk before the process starts, since their path goes on its command
    // line. Turning audio off is also what the quack test below depends on.
    const auto params = dir_.write("gaitd.toml", "[audio]\nenabled = false\n");
    daemon_ = std::make_unique<testing::ProgramProcess>(
        GAITD_EXE,
        std::vector<std::string>{"--fake", "--socket", socket(), "--params", params.string()},
        testing::ProgramProcess::isolated_env(dir_.path()));
    // Waiting for this log line keeps a command from running before the socket is there, which
    // would end with status 3. A fatal failure in SetUp makes GoogleTest skip the test body.
    ASSERT_TRUE(daemon_->wait_for("serving robot IPC")) << daemon_->output();
  }

  std::string socket() const { return (dir_ / "gaitd.sock").string(); }
  ProgramRun run(const std::string& words) {
    return gaitctl(words + " --robot-socket " + socket());
  }

  // Members are destroyed in reverse order, so daemon_ goes before the folder that holds its
  // socket and settings.
  testing::TempFolder dir_{"robot-gaitd"};
  std::unique_ptr<testing::ProgramProcess> daemon_;
};

// All the commands go to one daemon in the order listed, so each lever meets the state the
// previous one left.
TEST_F(RealGaitd, TakesTheLeversItCanOnItsFakeBody) {
  struct Case {
    std::string words;
    std::string printed;
  };
  const Case cases[] = {
      {"robot init", "standing up — about two seconds to the home pose\n"},
      {"robot reboot-motors 3 7",
       "rebooting servos [3, 7], torque off — then `robot init` or Start\n"},
      {"robot relax --yes", "torque off\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    ProgramRun r = run(c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
  }

  ProgramRun look = run("robot look 1 0 0");
  EXPECT_EQ(look.status, 0) << look.err;
  // The neck angle is pinned because no --neck-pitch is given and it defaults to zero. The head
  // pitch is worked out by the daemon, so the check stops before its value.
  EXPECT_EQ(look.out.rfind("head → neck_pitch +0.00  head_pitch ", 0), 0u) << look.out;
  EXPECT_EQ(look.out.find("out of reach"), std::string::npos) << look.out;

  ProgramRun json = run("robot look 1 0 0 --json");
  EXPECT_EQ(json.status, 0) << json.err;
  // The prefix relies on sorted keys: clamped comes before head, and head_pitch comes first inside
  // head.
  EXPECT_EQ(json.out.rfind(R"({"clamped":false,"head":{"head_pitch":)", 0), 0u) << json.out;
}

// The real daemon's refusal takes the same path as the scripted ones: its reason on stderr, status
// 5 and nothing on stdout.
TEST_F(RealGaitd, WithoutASoundBankQuackIsRefused) {
  ProgramRun r = run("quack");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: this robot has no voice: audio is disabled, or its bank is empty (run `sounds "
            "ensure-bank`)\n");
}
#endif

}  // namespace
