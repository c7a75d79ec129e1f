// The gaitd program started with a client subcommand or a one-shot tool, as
// an operator types it, next to a real daemon on the fake body where one is
// needed. The program's standard output and error arrive as one text.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon_process.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "testing/unix_peer.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd_test::DaemonProcess;

// Runs the built program as a child process. `dir` is declared first because `socket` and `params`
// are built from it, and `env()` keeps the children inside the same folder.
class ToolsRun : public ::testing::Test {
 protected:
  DaemonProcess::Env env() const {
    auto env = DaemonProcess::isolated_env(dir.path());
    // The tools' output is compared whole: a leak checker's closing report
    // would come after it.
    if (const char* leaks = std::getenv("LSAN_OPTIONS")) {
      // Sanitizer options are separated by colons, so the extra one is appended to what the caller
      // set. With the variable unset the environment stays as `isolated_env` made it.
      env["LSAN_OPTIONS"] = std::string(leaks) + ":print_suppressions=0";
    }
    return env;
  }
  // The tool's whole output and its exit status.
  std::pair<int, std::string> run(const std::vector<std::string>& args) const {
    // Blocks until the tool ends, so it suits one-shot commands only. A daemon that keeps running
    // is started as a `DaemonProcess` by the test itself.
    DaemonProcess tool(args, env());
    // The exit is awaited before the output is read, so the text compared is what the finished
    // program left behind.
    const int status = tool.wait_exit();
    return {status, tool.output()};
  }
  // The socket option is global and goes before the subcommand.
  std::vector<std::string> client(const std::string& subcommand) const {
    return {"--socket", socket.string(), subcommand};
  }

  testing::TempFolder dir{"gaitd-tools"};
  fs::path socket = dir / "run/gaitd.sock";
  // Audio and policy are switched off for the daemon started below. There is no `[bus]` section,
  // so `init` with this file takes the default protocol, which leads to the Dynamixel path.
  fs::path params =
      dir.write("gaitd.toml", "[audio]\nenabled = false\n\n[policy]\nenabled = false\n");
};

TEST_F(ToolsRun, OneShotToolsNeedNoSocketNoParamsAndLogNothing) {
  const auto [status, output] = run({"--socket", (dir / "absent/gaitd.sock").string(), "--params",
                                     (dir / "absent.toml").string(), "deployment-info"});
  EXPECT_EQ(status, 0);
  // Compared whole, so a single log line on either stream would fail the test.
  EXPECT_EQ(output,
            "{\"build\":\"1fa8438-feetech-ft6-control.43\",\"model_api\":2,"
            "\"official_version\":\"0.15.1\"}\n");
  // Neither the folder of the socket nor the parameter file was created on the way.
  EXPECT_FALSE(fs::exists(dir / "absent"));

  const fs::path missing = dir / "missing.onnx";
  const auto [refused, why] = run({"validate-policy", missing.string()});
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(why, "reading " + missing.string() + ": No such file or directory\n");

  // A recurrent model here; tools_test.cpp covers the feed-forward one. Both must report the same
  // 61 observations and 14 actions.
  auto model = testing::make_model(dir.path(), "policy.onnx", testing::ModelKind::recurrent);
  ASSERT_TRUE(model) << model.error().text;
  const auto [valid, shape] = run({"validate-policy", model->path.string()});
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(shape, "{\"actions\":14,\"input\":\"obs\",\"observations\":61,\"valid\":true}\n");
}

TEST_F(ToolsRun, ClientsWithoutADaemonFailAtOnce) {
  // Both clients end with the same system error text, and differ in what they put before it.
  const std::string absent = ": No such file or directory (os error 2)\n";
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {client("bus-status"),
       "cannot read gaitd bus status: cannot connect to " + socket.string() + absent},
      {{"--socket", socket.string(), "bus", "move", "--id", "3", "--position", "2048"},
       "cannot connect to " + socket.string() + absent},
  };
  for (const auto& c : cases) {
    // Index 2 is the word after `--socket` and its path, so the trace shows `bus-status` or `bus`.
    SCOPED_TRACE(c.args[2]);
    const auto [status, output] = run(c.args);
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(output, c.output);
  }
}

// Checks the whole way from command-line words to request bytes: option parsing, defaults, number
// types and key order.
TEST_F(ToolsRun, BusCommandsFromTheCommandLineReachTheWire) {
  struct Case {
    std::vector<std::string> words;
    std::string params;
  };
  // Keys are expected in ascending order, whatever the order of the options. `move` without
  // `--duration-ms` sends 2000, angles go out as floating point (`-30` becomes `-30.0`), and a
  // missing mount is sent as an explicit null.
  const std::vector<Case> cases = {
      {{"move", "--id", "3", "--position", "2048"},
       R"({"action":"move","duration_ms":2000,"id":3,"position":2048})"},
      {{"center", "--unassembled", "--duration-ms", "100000"},
       R"({"action":"center","duration_ms":100000,"unassembled":true})"},
      {{"capture", "--id", "4", "--angle-deg", "-30", "--direction", "-1", "--min-deg", "-90",
        "--max-deg", "45"},
       R"({"action":"capture","angle_deg":-30.0,"direction":-1,"id":4,"max_deg":45.0,)"
       R"("min_deg":-90.0})"},
      {{"verify-imu", "--confirmed"},
       R"({"action":"verify-imu","confirmed":true,"mount_wxyz":null})"},
      {{"verify-imu", "--confirmed", "--mount-wxyz", "1,0,0,0"},
       R"({"action":"verify-imu","confirmed":true,"mount_wxyz":[1.0,0.0,0.0,0.0]})"},
      {{"calibration-status"}, R"({"action":"calibration-status"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    // A new peer for each case, so `request()` holds the bytes of this command alone.
    testing::UnixPeer daemon(testing::answering("{\"id\":1,\"result\":{\"ok\":true}}\n"));
    std::vector<std::string> args{"--socket", daemon.path().string(), "bus"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const auto [status, output] = run(args);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "{\n  \"ok\": true\n}\n");
    // The parameters sit last in the envelope, so the expected line is the fixed head, the case's
    // object, one closing brace and the line feed.
    EXPECT_EQ(daemon.request(), R"({"id":1,"jsonrpc":"2.0","method":"robot.busCommand","params":)" +
                                    c.params + "}\n");
  }
}

TEST_F(ToolsRun, AgainstARunningDaemonThatIsNotCommissioning) {
  // The real daemon with the fake body, left running while three separate client processes talk to
  // it or try to take its place.
  DaemonProcess daemon({"--fake", "--socket", socket.string(), "--params", params.string()}, env());
  // Clients fail at once when nobody listens, so they may start only after the daemon says that it
  // serves the socket.
  ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();

  // The loop's start reports its bus, before step 4 starts.
  ASSERT_TRUE(daemon.wait_for("step=4 status=starting")) << daemon.output();
  const auto [bus_status, report] = run(client("bus-status"));
  EXPECT_EQ(bus_status, 0);
  EXPECT_EQ(report,
            "{\n  \"build\": \"1fa8438-feetech-ft6-control.43\",\n  \"mode\": \"motion\",\n"
            "  \"phase\": \"control\"\n}\n");

  // Unlike `bus-status`, this is refused in motion mode. The daemon's error object is printed on
  // one line and the exit status is 1.
  const auto [relax_status, relaxed] = run({"--socket", socket.string(), "bus", "relax"});
  EXPECT_EQ(relax_status, 1);
  EXPECT_EQ(relaxed,
            "{\"code\":-32600,\"message\":\"raw bus commands require the running gaitd "
            "commissioning mode\"}\n");

  // The Dynamixel init drives the bus itself, so the daemon's lock stops it.
  const auto [init_status, init_output] =
      run({"--socket", socket.string(), "--params", params.string(), "init"});
  EXPECT_EQ(init_status, 1);
  EXPECT_NE(init_output.find("error gaitd: cannot claim robot IPC socket path=" + socket.string() +
                             " error=another gaitd owns this socket"),
            std::string::npos)
      << init_output;
  // The start line is logged only after the lock has been won, so a refused `init` must not show
  // it.
  EXPECT_EQ(init_output.find("warning gaitd: starting"), std::string::npos) << init_output;

  // The clients must not have disturbed the daemon: it still stops on request with status 0.
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.output();
}

TEST_F(ToolsRun, FeetechInitGoesThroughTheRunningDaemon) {
  // The protocol in this file sends `init` to the socket instead of to the bus.
  const fs::path feetech = dir.write("feetech.toml", "[bus]\nprotocol = \"feetech\"\n");
  const std::vector<std::string> init = {"--socket", socket.string(), "--params", feetech.string(),
                                         "init"};
  // Nothing serves the socket: one clear failure, no lock taken.
  const auto [alone, why] = run(init);
  EXPECT_EQ(alone, 1);
  EXPECT_NE(why.find("gaitd service request failed: cannot connect to " + socket.string()),
            std::string::npos)
      << why;
  // A lock file left here would show that `init` tried to become the owner of the socket, which is
  // the Dynamixel path.
  EXPECT_FALSE(fs::exists(gaitd::ipc::lock_path(socket)));

  // A daemon's stand-in that holds the lock, as a running daemon does.
  testing::UnixPeer daemon(testing::answering("{\"id\":1,\"result\":{\"accepted\":true}}\n"));
  // The lock belongs to the peer's own path, not to `socket`. It is held during the run to show
  // that asking a daemon does not need it.
  auto lock = gaitd::ipc::claim_socket(daemon.path());
  ASSERT_TRUE(lock);
  const auto [status, output] =
      run({"--socket", daemon.path().string(), "--params", feetech.string(), "init"});
  EXPECT_EQ(status, 0) << output;
  // After the parameter file's log line.
  EXPECT_TRUE(output.ends_with("\n{\n  \"accepted\": true\n}\n")) << output;
  // The whole exchange is one `robot.init` request with empty parameters; the protocol file stays
  // on the client's side.
  EXPECT_EQ(daemon.request(),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"robot.init\",\"params\":{}}\n");
}

}  // namespace
