// The client subcommands and one-shot tools of gaitd, each against a real
// Unix-socket peer that keeps the bytes it was sent and answers, closes or
// stays silent; waits are short injected deadlines, never the real ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gaitd/startup/socket_claim.hpp"
#include "gaitd/tools/tool_bus.hpp"
#include "gaitd/tools/tool_bus_status.hpp"
#include "gaitd/tools/tool_init.hpp"
#include "gaitd/tools/tool_one_shot.hpp"
#include "json/reader.hpp"
#include "never_reached.hpp"
#include "rpc/identity.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "testing/unix_peer.hpp"
#include "zorl/log.hpp"

namespace {

namespace fs = std::filesystem;
namespace tools = gaitd::tools;
using namespace std::chrono_literals;
using testing::answering;
using testing::silent;
using testing::UnixPeer;
using rpc::BusCommand;

using gaitd_test::kNeverReached;

// Exit status and both output streams of one tool run. -1 stands for a status that was not set.
struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a tool in this process with string streams in place of the standard ones. `run` takes the
// two streams and returns the exit status; the texts are copied once it has returned.
template <class Run>
Printed capture(Run run) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = run(out, err);
  return {status, out.str(), err.str()};
}

// Replaces the waiting time that would follow from the command by one hour, so a test that expects
// an answer hangs if the tool waits for the deadline. Only the silent-daemon test passes a short
// one.
Printed bus(const fs::path& socket, const BusCommand& command,
            std::chrono::milliseconds wait = kNeverReached) {
  return capture([&](std::ostream& out, std::ostream& err) {
    return tools::bus(socket, command, out, err, wait);
  });
}

// The same arrangement for the status tool, which has a fixed deadline of its own.
Printed bus_status(const fs::path& socket, std::chrono::milliseconds deadline = kNeverReached) {
  return capture([&](std::ostream& out, std::ostream& err) {
    return tools::bus_status(socket, out, err, deadline);
  });
}

TEST(OneShotTools, DeploymentInfoIsOneFixedLine) {
  // Catches log records while the tool runs. The tool's line is meant for programs to read, so
  // nothing may be logged beside it.
  zorl::log::Capture logs;
  auto r = capture([](std::ostream& out, std::ostream&) { return tools::deployment_info(out); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"build\":\"1fa8438-feetech-ft6-control.43\",\"model_api\":2,"
            "\"official_version\":\"0.15.1\"}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(logs.records().empty());
}

TEST(OneShotTools, ValidatePolicyRunsTheDaemonsLoader) {
  testing::TempFolder dir("validate-policy");
  auto model = testing::make_model(dir.path(), "policy.onnx", testing::ModelKind::feed_forward);
  ASSERT_TRUE(model) << model.error().text;
  // Readable but not a model, so it fails later than the missing file: the message says `loading`
  // instead of `reading`.
  const fs::path garbage = dir.write("garbage.onnx", "not a model");
  // A model of the wrong shape loads but fails the interface check.
  auto narrow = testing::make_model(dir.path(), "narrow.onnx", testing::ModelKind::feed_forward,
                                    {.observations = 60});
  // One observation fewer than the 61 the daemon expects. The file must be a valid model, or the
  // case would only repeat the garbage one.
  ASSERT_TRUE(narrow) << narrow.error().text;

  // Takes the path as a parameter, so the good model and the refused files go through the same
  // call.
  auto validate = [](const fs::path& path) {
    return capture([&](std::ostream& out, std::ostream& err) {
      return tools::validate_policy(path, out, err);
    });
  };
  auto valid = validate(model->path);
  EXPECT_EQ(valid.status, 0) << valid.err;
  EXPECT_EQ(valid.out, "{\"actions\":14,\"input\":\"obs\",\"observations\":61,\"valid\":true}\n");
  EXPECT_EQ(valid.err, "");

  struct Case {
    fs::path path;
    std::string err_start;
  };
  // For the narrow model the expected start is empty, which matches any text: its wording is left
  // open, while status and silence on standard output are still checked.
  const Case refused[] = {
      {dir / "missing.onnx",
       "reading " + (dir / "missing.onnx").string() + ": No such file or directory\n"},
      {garbage, "loading " + garbage.string() + ": "},
      {narrow->path, ""},
  };
  for (const Case& c : refused) {
    auto r = validate(c.path);
    EXPECT_EQ(r.status, 1) << c.path;
    // A refused model prints nothing on standard output, so a script reading it cannot take the
    // failure for a report.
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    // One line: the loader's display text.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(BusTool, ReplyDeadlinesCountTheDurationUpToAMinute) {
  struct Case {
    BusCommand command;
    std::chrono::milliseconds reply_time;
    std::chrono::milliseconds wait;
  };
  // The rows follow two formulas, with the duration d in seconds and capped at 60. A move gets 15
  // + d, so 2000 ms gives 17 s. A centring gets 135 + 15 d, so 2000 ms gives 165 s and 100000 ms
  // gives 135 + 900 = 1035 s. Commands without a duration get 15 s. The cap is applied before the
  // sum, so `UINT64_MAX` cannot overflow.
  const Case cases[] = {
      {{BusCommand::Relax{}}, 15s, 20s},
      {{BusCommand::CalibrationStatus{}}, 15s, 20s},
      {{BusCommand::Capture{}}, 15s, 20s},
      {{BusCommand::VerifyImu{true, std::nullopt}}, 15s, 20s},
      {{BusCommand::Move{3, 2048, 2000}}, 17s, 22s},
      {{BusCommand::Move{3, 2048, 0}}, 15s, 20s},
      {{BusCommand::Move{3, 2048, 60000}}, 75s, 80s},
      {{BusCommand::Move{3, 2048, UINT64_MAX}}, 75s, 80s},
      {{BusCommand::Center{true, 2000}}, 165s, 170s},
      {{BusCommand::Center{true, 100000}}, 1035s, 1040s},
      {{BusCommand::Center{true, 0}}, 135s, 140s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::reply_time(c.command), c.reply_time) << c.command.action();
    // The client waits 5 s longer than the reply time in each row, so a reply that uses its full
    // time still arrives before the client gives up.
    EXPECT_EQ(tools::reply_deadline(c.command), c.wait) << c.command.action();
  }
}

TEST(BusTool, SendsTheCommandAndJudgesTheReply) {
  struct Case {
    std::string reply;
    int status;
    std::string out;
    std::string err;
  };
  // This tool is more lenient than the service client: a refused `accepted` still succeeds and a
  // missing result prints as null. Errors go to standard error without a prefix, either as the
  // error value in compact form or as the parser's text.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"phase":"idle","moved":[3]}})"
       "\n",
       0, "{\n  \"moved\": [\n    3\n  ],\n  \"phase\": \"idle\"\n}\n", ""},
      // printed whatever it is; a "\r" before the line feed is dropped
      {"{\"result\":null}\r\n", 0, "null\n", ""},
      {"{\"id\":9,\"result\":{\"accepted\":false}}\n", 0, "{\n  \"accepted\": false\n}\n", ""},
      // no result member: printed as null; the result is not examined further
      {"{\"id\":1}\n", 0, "null\n", ""},
      {"[1]\n", 0, "null\n", ""},
      {R"({"id":1,"error":{"message":"raw bus commands require the running gaitd commissioning mode","code":-32600}})"
       "\n",
       1, "",
       R"({"code":-32600,"message":"raw bus commands require the running gaitd commissioning mode"})"
       "\n"},
      // the error wins over a result
      {R"({"result":1,"error":"no"})"
       "\n",
       1, "", "\"no\"\n"},
      {"{\"result\":tru}\n", 1, "", json::parse("{\"result\":tru}").error().text + "\n"},
  };
  // One command serves for all rows, since only the reply varies; the encoding of other commands
  // is checked in daemon_tools_run_test.cpp.
  const BusCommand move{BusCommand::Move{3, 2048, 2000}};
  for (const Case& c : cases) {
    UnixPeer peer(answering(c.reply));
    auto r = bus(peer.path(), move);
    EXPECT_EQ(r.status, c.status) << c.reply;
    EXPECT_EQ(r.out, c.out) << c.reply;
    EXPECT_EQ(r.err, c.err) << c.reply;
    // The request must be the same whatever the reply turns out to be, and it is sent once.
    EXPECT_EQ(peer.request(), tools::bus_request_line(move));
  }
}

TEST(BusTool, DaemonThatClosesOrStaysSilent) {
  const BusCommand relax{BusCommand::Relax{}};
  // An unfinished line followed by a close is reported like no answer at all; the fragment is not
  // handed to the parser.
  for (const UnixPeer::Act& closes : {UnixPeer::Act([](int fd, UnixPeer&p) { p.take_request(fd); }),
                                      // half a line, then gone
                                      UnixPeer::Act([](int fd, UnixPeer&p) {
                                        p.take_request(fd);
                                        testing::write_all(fd, "{\"result\":");
                                      })}) {
    UnixPeer peer(closes);
    auto r = bus(peer.path(), relax);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gaitd closed the connection\n");
  }

  UnixPeer quiet(silent());
  // The one call here that is meant to run out of time, so it gets 100 ms in place of the hour.
  auto r = bus(quiet.path(), relax, 100ms);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "gaitd command timed out\n");
  // The command had gone out before the time ran out. A time-out therefore does not tell the user
  // that the daemon ignored the command.
  EXPECT_EQ(quiet.request(), tools::bus_request_line(relax));
}

// With the one-hour wait in force, the test ends quickly only if the failed connection is reported
// without retrying.
TEST(BusTool, NoDaemonFailsAtOnce) {
  testing::TempFolder dir("bus-tool");
  const fs::path missing = dir / "gaitd.sock";
  auto r = bus(missing, BusCommand{BusCommand::Relax{}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "cannot connect to " + missing.string() + ": No such file or directory (os error 2)\n");
}

// Put before each failure of the status tool. The bus tool above prints its messages bare.
constexpr std::string_view kStatusPrefix = "cannot read gaitd bus status: ";

TEST(BusStatusTool, SendsTheFixedLineAndJudgesTheReply) {
  // The request is a fixed text of 63 characters and a line feed. Its keys start with `jsonrpc`,
  // not in the ascending order of the other requests, so it must not be replaced by generated JSON
  // without changing the bytes.
  EXPECT_EQ(tools::BUS_STATUS_REQUEST.size(), 64u);
  EXPECT_EQ(tools::BUS_STATUS_DEADLINE, 5s);
  struct Case {
    std::string reply;
    int status;
    std::string out;
    std::string err;  // after the prefix
  };
  // Stricter than the bus tool: a reply without a result fails here instead of printing null. An
  // error that is present but null also counts as an error and wins over the result.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"phase":"control","build":"b","mode":"motion"}})"
       "\n",
       0, "{\n  \"build\": \"b\",\n  \"mode\": \"motion\",\n  \"phase\": \"control\"\n}\n", ""},
      {"{\"id\":4,\"result\":[]}\r\n", 0, "[]\n", ""},
      {"{\"jsonrpc\":\"2.0\",\"id\":1}\n", 1, "", "missing result"},
      {R"({"id":1,"error":{"message":"native bus report is not available in this mode","code":-32600}})"
       "\n",
       1, "",
       R"(error reply: {"code":-32600,"message":"native bus report is not available in this mode"})"},
      {"{\"result\":1,\"error\":null}\n", 1, "", "error reply: null"},
      {"nope\n", 1, "", "invalid reply: " + json::parse("nope").error().text},
  };
  for (const Case& c : cases) {
    UnixPeer peer(answering(c.reply));
    auto r = bus_status(peer.path());
    EXPECT_EQ(r.status, c.status) << c.reply;
    EXPECT_EQ(r.out, c.out) << c.reply;
    // An empty expectation means that standard error stays empty; otherwise the prefix and a line
    // feed are added around the text.
    EXPECT_EQ(r.err, c.err.empty() ? "" : std::string(kStatusPrefix) + c.err + "\n") << c.reply;
    EXPECT_EQ(peer.request(),
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"robot.busStatus\",\"params\":{}}\n");
  }
}

TEST(BusStatusTool, ClosedSilentAndMissingDaemons) {
  {
    // Takes the request and returns without answering, which the tool sees as a closed connection.
    UnixPeer peer([](int fd, UnixPeer& p) { p.take_request(fd); });
    auto r = bus_status(peer.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(kStatusPrefix) + "daemon closed the connection\n");
  }
  {
    UnixPeer peer(silent());
    // The peer keeps quiet, so the short deadline decides, and its length must appear in the
    // message.
    auto r = bus_status(peer.path(), 150ms);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              std::string(kStatusPrefix) + "timed out: no complete exchange within 150 ms\n");
  }
  testing::TempFolder dir("bus-status");
  const fs::path missing = dir / "gaitd.sock";
  // The folder exists but holds no socket, so the connection itself fails and the one-hour
  // deadline plays no part.
  auto r = bus_status(missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(kStatusPrefix) + "cannot connect to " + missing.string() +
                       ": No such file or directory (os error 2)\n");
}

// init with a home action that only records how it was asked.
class InitTool : public ::testing::Test {
 protected:
  // Points the runtime folder into the temporary one, so the identity file of a test does not land
  // among those of a real daemon. The last argument overwrites a value already set.
  void SetUp() override { ::setenv("ZORL_RUNTIME_DIR", (dir / "runtime").c_str(), 1); }
  // The variable belongs to the whole process, so it is removed before tests outside this fixture
  // run.
  void TearDown() override { ::unsetenv("ZORL_RUNTIME_DIR"); }

  // Default parameters except for the protocol, which is what decides between homing directly and
  // asking the daemon.
  static gaitd_params::Params on(gaitd_params::BusProtocol protocol) {
    gaitd_params::Params params;
    params.bus.protocol = protocol;
    return params;
  }

  // Calls the tool with a fixed duration of 500 ms and the recording home action. The deadline
  // matters only on the path that asks a daemon.
  Printed init(const gaitd_params::Params& params, const fs::path& socket,
               std::chrono::milliseconds call_deadline = kNeverReached) {
    return capture([&](std::ostream& out, std::ostream& err) {
      return tools::init(params, socket, gaitd::Milliseconds(500), home, out, err, call_deadline);
    });
  }

  // Where the program would leave its identity file under the redirected runtime folder. Whether
  // it exists shows if `init` acted as the service itself.
  fs::path identity() const { return rpc::identity_path(dir / "runtime", "gaitd"); }

  // Declared first, since `socket` is built from it and the runtime folder lies inside it.
  testing::TempFolder dir{"init-tool"};
  fs::path socket = dir / "run/gaitd.sock";
  // What the home action returns; a test sets it before the call.
  int home_status = 0;
  // One entry for each call of the home action, so an empty list means that the robot was not
  // moved.
  std::vector<zorl::Duration> homed;
  // Runs inside `tools::init`, which makes it the place to check what holds during the motion. It
  // captures `this`, so it reads `home_status` at the time of the call.
  tools::HomeAction home = [this](const gaitd_params::Params& params, zorl::Duration duration) {
    EXPECT_EQ(params.bus.protocol, gaitd_params::BusProtocol::dynamixel);
    // The lock is held while the robot moves.
    EXPECT_FALSE(gaitd::ipc::claim_socket(socket));
    homed.push_back(duration);
    return home_status;
  };
};

TEST_F(InitTool, DynamixelHomesUnderTheLockAndReturnsItsStatus) {
  // Both results are tried, so the status must be handed through and not replaced by a constant.
  for (int status : {0, 1}) {
    home_status = status;
    // The fixture lives through both rounds; without this the second would see two entries.
    homed.clear();
    zorl::log::Capture logs;
    auto r = init(on(gaitd_params::BusProtocol::dynamixel), socket);
    EXPECT_EQ(r.status, status);
    // Exactly one homing, with the requested duration converted to the clock's unit.
    EXPECT_EQ(homed, std::vector<zorl::Duration>{500ms});
    const auto starting = logs.with_message("starting");
    ASSERT_EQ(starting.size(), 1u);
    EXPECT_EQ(starting[0].field("service"), "gaitd");
    EXPECT_TRUE(fs::exists(identity()));
    // Released on return.
    EXPECT_TRUE(gaitd::ipc::claim_socket(socket));
    // Claiming the lock does not create the socket file. `init` must not look like a daemon that
    // serves requests.
    EXPECT_FALSE(fs::exists(socket));
  }
}

TEST(InitDuration, CommandLineSpansOnTheClock) {
  using gaitd::Milliseconds;
  // Ordinary values pass through unchanged, and zero stays zero.
  EXPECT_EQ(tools::home_duration(Milliseconds(2000)), 2s);
  EXPECT_EQ(tools::home_duration(Milliseconds(0)), 0s);
  // Past what nanoseconds hold: the longest span, not a negative one.
  EXPECT_EQ(tools::home_duration(Milliseconds(UINT64_MAX)), zorl::Duration::max());
  // The clock counts nanoseconds in a signed 64-bit number, whose largest value is
  // 9223372036854775807. This many milliseconds would need 9223372036855000000 of them, just too
  // many, so the result is capped. One millisecond less, in the next check, still fits and must
  // stay exact.
  EXPECT_EQ(tools::home_duration(Milliseconds(9'223'372'036'855)), zorl::Duration::max());
  EXPECT_EQ(tools::home_duration(Milliseconds(9'223'372'036'854)),
            std::chrono::milliseconds(9'223'372'036'854));
}

TEST_F(InitTool, DynamixelWhileADaemonHoldsTheLock) {
  // Held until the end of the test, so `init` meets a lock that is already taken.
  auto daemon = gaitd::ipc::claim_socket(socket);
  ASSERT_TRUE(daemon);
  zorl::log::Capture logs;
  auto r = init(on(gaitd_params::BusProtocol::dynamixel), socket);
  EXPECT_EQ(r.status, 1);
  // Without the lock the robot must not move, since the owner of the lock may be driving the same
  // bus.
  EXPECT_TRUE(homed.empty());
  const auto refused = logs.with_message("cannot claim robot IPC socket");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].level, zorl::log::Level::error);
  EXPECT_EQ(refused[0].field("path"), socket.string());
  EXPECT_EQ(refused[0].field("error"), "another gaitd owns this socket");
  EXPECT_TRUE(logs.with_message("starting").empty());
  // The identity file is written only after the claim, so a refused start leaves the running
  // daemon's one alone.
  EXPECT_FALSE(fs::exists(identity()));
}

TEST_F(InitTool, FeetechAsksTheRunningDaemonAndLeavesItsLockAndIdentityAlone) {
  const auto feetech = on(gaitd_params::BusProtocol::feetech);
  {
    // The peer answers on the very socket whose lock is taken below, as a running daemon would.
    UnixPeer peer(answering("{\"id\":1,\"result\":{\"accepted\":true}}\n"));
    // What a running daemon holds.
    auto daemon = gaitd::ipc::claim_socket(peer.path());
    ASSERT_TRUE(daemon);
    zorl::log::Capture logs;
    auto r = init(feetech, peer.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"accepted\": true\n}\n");
    EXPECT_EQ(peer.request(),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.init\",\"params\":{}}\n");
    // The daemon does the homing on this path, so the local action stays unused, and neither a
    // start line nor an identity file appears.
    EXPECT_TRUE(homed.empty());
    EXPECT_TRUE(logs.with_message("starting").empty());
    EXPECT_FALSE(fs::exists(identity()));
  }
  {
    // The other answer of a daemon that is reached: it declines, and `init` has to fail although
    // the exchange itself worked.
    UnixPeer peer(answering("{\"id\":1,\"result\":{\"accepted\":false,\"reason\":\"busy\"}}\n"));
    auto r = init(feetech, peer.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gaitd service request failed: service refused request\n");
  }
  // Nobody serves the socket: one failure, at once, and nothing left behind.
  auto r = init(feetech, socket);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The text comes from the service client, with its prefix, and not from the claim of the lock.
  EXPECT_EQ(r.err, "gaitd service request failed: cannot connect to " + socket.string() +
                       ": No such file or directory (os error 2)\n");
  // Asking must not create the lock file as a side effect, even when no daemon is there.
  EXPECT_FALSE(fs::exists(gaitd::ipc::lock_path(socket)));
  EXPECT_FALSE(fs::exists(identity()));
  // Failing to reach a daemon does not make `init` fall back to moving the robot itself.
  EXPECT_TRUE(homed.empty());
}

}  // namespace
