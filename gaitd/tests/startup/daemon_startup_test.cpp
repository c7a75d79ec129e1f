/*
 * Tests the daemon's start-up from its parts to a whole run. Command line overrides are applied to
 * loaded parameters and the first bus report is compared as JSON text. The power-off is run
 * against a fake program found through PATH, so the machine stays up. The last test calls
 * gaitd::main in this process with a replaced control thread and follows the outcome through
 * captured log records, the exit status and the files left behind. Environment changes affect the
 * whole process, so the tests put them back.
 */
#include "gaitd/startup/daemon_startup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "gaitd/process/daemon.hpp"
#include "gaitd/process/daemon_power.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "json/writer.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd::Args;
using gaitd_params::BusProtocol;
using namespace std::chrono_literals;

// Parameters at their defaults except for the protocol, which decides whether the bus services are
// allowed.
gaitd_params::Params on_bus(BusProtocol protocol) {
  gaitd_params::Params params;
  params.bus.protocol = protocol;
  return params;
}

TEST(DaemonStartup, OverridesApplyInOrderAndGuardTheBusServices) {
  Args args;
  args.port = "/dev/ttyUSB7";
  args.no_policy = true;
  auto params = on_bus(BusProtocol::dynamixel);
  ASSERT_TRUE(gaitd::startup::apply_overrides(args, params));
  EXPECT_EQ(params.bus.port, "/dev/ttyUSB7");
  EXPECT_FALSE(params.policy.enabled);
  // --no-policy switches off the policy alone; audio is touched only by the service modes below.
  EXPECT_TRUE(params.audio.enabled);

  struct Case {
    const char* name;
    bool read_only, commissioning;
    BusProtocol protocol;
    bool with_subcommand;
    bool allowed;
  };
  // The service modes need the feetech protocol and no subcommand. The last case has the right
  // protocol and is still refused because of init.
  const Case cases[] = {
      {"read-only on feetech", true, false, BusProtocol::feetech, false, true},
      {"commissioning on feetech", false, true, BusProtocol::feetech, false, true},
      {"read-only on dynamixel", true, false, BusProtocol::dynamixel, false, false},
      {"commissioning on dynamixel", false, true, BusProtocol::dynamixel, false, false},
      {"commissioning with init", false, true, BusProtocol::feetech, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args mode;
    mode.read_only = c.read_only;
    mode.commissioning = c.commissioning;
    if (c.with_subcommand) mode.command = gaitd::command::Init{};
    // Loaded anew for each case, since apply_overrides changes the parameters in place.
    auto loaded = on_bus(c.protocol);
    auto applied = gaitd::startup::apply_overrides(mode, loaded);
    EXPECT_EQ(bool(applied), c.allowed);
    if (!applied) {
      EXPECT_EQ(applied.error().text,
                "--read-only/--commissioning requires bus.protocol=feetech and no subcommand");
    } else {
      // An accepted service mode turns off policy and audio although neither was mentioned on the
      // command line.
      EXPECT_FALSE(loaded.policy.enabled);
      EXPECT_FALSE(loaded.audio.enabled);
    }
  }
}

TEST(DaemonStartup, FirstBusReportOnlyForTheFeetechServoBus) {
  auto feetech = on_bus(BusProtocol::feetech);
  Args motion;
  const auto report = gaitd::startup::first_bus_report(motion, feetech);
  ASSERT_TRUE(report);
  // Comparing the whole text also fixes the order of the keys. The port is the default one, as
  // nothing has set it yet.
  EXPECT_EQ(json::to_string(*report),
            R"({"build":"1fa8438-feetech-ft6-control.43","mode":"motion",)"
            R"("phase":"configuring_bus","port":"/dev/ttyS2"})");

  Args commissioning;
  commissioning.commissioning = true;
  feetech.bus.port = "/dev/ttyAMA1";  // as --port left it
  EXPECT_EQ(json::to_string(*gaitd::startup::first_bus_report(commissioning, feetech)),
            R"({"build":"1fa8438-feetech-ft6-control.43","mode":"commissioning",)"
            R"("phase":"configuring_bus","port":"/dev/ttyAMA1"})");

  Args fake;
  fake.fake = true;
  Args sim;
  sim.sim = "h:1";
  Args read_only;
  read_only.read_only = true;
  // Each of these modes suppresses the report even though the parameters still say feetech.
  for (const Args* none : {&fake, &sim, &read_only}) {
    EXPECT_FALSE(gaitd::startup::first_bus_report(*none, feetech));
  }
  EXPECT_FALSE(gaitd::startup::first_bus_report(motion, on_bus(BusProtocol::dynamixel)));
}

// PATH points at a folder of the test's own for the power-off's programs.
class PathOverride {
 public:
  // The old value is copied before the body changes PATH, because setenv may invalidate the
  // pointer that getenv returned. PATH has to be set when this is built.
  explicit PathOverride(const fs::path& folder) : saved_(std::getenv("PATH")) {
    ::setenv("PATH", folder.c_str(), 1);
  }
  // Also runs when an ASSERT leaves the test early, so later tests find the usual PATH.
  ~PathOverride() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(DaemonPower, StartsSystemctlPoweroffInItsOwnSessionWithoutWaiting) {
  testing::TempFolder dir("poweroff");
  const auto record = dir / "setsid.args";
  // The script writes to a .tmp name and then renames it. The wait below looks only for the final
  // name, so it can never read a half-written line.
  const auto script =
      dir.write("bin/setsid", "#!/bin/sh\necho \"$@\" > " + record.string() + ".tmp\nmv " +
                                  record.string() + ".tmp " + record.string() + "\n");
  fs::permissions(script, fs::perms::owner_all);
  // The shell the fake setsid runs on needs its usual PATH back.
  std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
  PathOverride on_path(path);

  zorl::log::Capture logs;
  gaitd::power::poweroff();
  // The power-off returns without waiting for its child, so the test polls for the record and
  // gives up after 20 seconds.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  // echo joins the arguments with spaces. The fake only records them, so systemctl is never
  // started.
  EXPECT_EQ(line, "sh -c systemctl poweroff");
  EXPECT_TRUE(logs.with_message("cannot power off").empty());
}

TEST(DaemonPower, MissingProgramIsLoggedAndTheCallerGoesOn) {
  testing::TempFolder dir("poweroff");
  // The folder is empty, so the program cannot be found through PATH.
  PathOverride on_path(dir.path());
  zorl::log::Capture logs;
  gaitd::power::poweroff();
  const auto errors = logs.with_message("cannot power off");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, zorl::log::Level::error);
  EXPECT_TRUE(errors[0].field("error"));
}

// The whole start-up in this process, with a control thread that ends at
// once: the daemon reports step 1 failed, stops and exits with failure.
TEST(DaemonMain, ControlThreadEndingByItselfFailsTheRun) {
  testing::TempFolder dir("daemon-main");
  // Audio and policy are switched off so that the run depends on neither.
  const auto params =
      dir.write("gaitd.toml", "[audio]\nenabled = false\n\n[policy]\nenabled = false\n");
  const auto socket = dir / "gaitd.sock";
  ::setenv("ZORL_RUNTIME_DIR", (dir / "runtime").c_str(), 1);

  gaitd::DaemonSeams seams;
  // The run must end by exiting; a request to power off fails the test.
  seams.power_off = [] { ADD_FAILURE() << "powered off"; };
  bool socket_was_bound = false;
  seams.control_body = [&](gaitd::control::ThreadStart start) {
    // Records that the socket was already bound when the control thread began.
    socket_was_bound = fs::is_socket(socket);
    start.shared->control_exited->notify();
  };
  // Named strings, because argv keeps only their c_str() pointers and these must stay valid
  // throughout main.
  const std::string socket_text = socket.string();
  const std::string params_text = params.string();
  const char* argv[] = {"gaitd",    "--fake",           "--socket", socket_text.c_str(),
                        "--params", params_text.c_str()};

  zorl::log::Capture logs;
  EXPECT_EQ(gaitd::main(std::size(argv), argv, seams), 1);
  ::unsetenv("ZORL_RUNTIME_DIR");

  EXPECT_TRUE(socket_was_bound);
  std::vector<std::string> step1;
  // Other steps log under the same message, so only step 1 is collected.
  for (const auto& record : logs.with_message("startup status")) {
    if (record.field("step") == "1") step1.push_back(*record.field("status"));
  }
  // Step 1 is first reported as a success and taken back once the thread has ended.
  EXPECT_EQ(step1, (std::vector<std::string>{"success", "failed"}));
  // Copies the record out, since the vector it comes from is gone after this statement.
  const auto failed = logs.with_message("startup status").back();
  EXPECT_EQ(failed.field("detail"),
            "控制线程意外结束；主服务退出并交由 systemd 恢复，具体原因见前一条日志");
  // The thread's end alone stops the run, with no shutdown request logged.
  EXPECT_TRUE(logs.with_message("service shutdown requested").empty());
  // The socket file is removed on the way out, while the lock file stays in the folder.
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(fs::exists(gaitd::ipc::lock_path(socket)));
  // The lock went with the run.
  EXPECT_TRUE(gaitd::ipc::claim_socket(socket));
}

}  // namespace
