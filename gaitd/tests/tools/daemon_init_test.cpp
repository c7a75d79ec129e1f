// `gaitd init`, the real program: homing a Dynamixel robot itself, or asking
// the running daemon on the native bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "daemon_process.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "testing/dynamixel_emulator.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd_test::DaemonProcess;

// Each test gets its own temporary folder and emulated bus. `dir` has to stay the first member,
// because `socket` and both parameter files are initialised from it.
class DaemonInit : public ::testing::Test {
 protected:
  DaemonProcess::Env env() const { return DaemonProcess::isolated_env(dir.path()); }
  // `--port` names the emulator whichever parameter file is passed, so an empty request list
  // afterwards shows that the program left the bus alone.
  std::vector<std::string> init_args(const fs::path& params) const {
    return {"--socket",      socket.string(), "--params",   params.string(), "--port",
            emulator.path(), "init",          "--duration", "100ms"};
  }

  testing::TempFolder dir{"gaitd-init"};
  fs::path socket = dir / "run/gaitd.sock";
  fs::path dynamixel = dir.write("dynamixel.toml", "[bus]\nprotocol = \"dynamixel\"\n");
  fs::path feetech = dir.write("feetech.toml", "[bus]\nprotocol = \"feetech\"\n");
  testing::DynamixelEmulator emulator;
};

TEST_F(DaemonInit, OnDynamixelItHomesTheRobotAndLeavesTorqueOn) {
  DaemonProcess init(init_args(dynamixel), env());
  EXPECT_EQ(init.wait_exit(), 0) << init.output();
  EXPECT_EQ(init.lines_with({"starting", "service=gaitd"}).size(), 1u) << init.output();
  EXPECT_EQ(init.lines_with({"at home pose, torque enabled", "duration=0.1"}).size(), 1u)
      << init.output();
  // One byte at address 64 of servo 20 is its torque switch. It is read after the program has
  // exited, so torque outlasts the process.
  EXPECT_EQ(emulator.value(20, 64, 1), 1);
}

TEST_F(DaemonInit, OnDynamixelARunningDaemonsLockRefusesIt) {
  // The test process itself plays the running daemon. `held` must stay in scope until `init` has
  // exited, or the lock would be free again.
  auto held = gaitd::ipc::claim_socket(socket);
  ASSERT_TRUE(held) << held.error().text;
  DaemonProcess init(init_args(dynamixel), env());
  EXPECT_EQ(init.wait_exit(), 1) << init.output();
  EXPECT_EQ(
      init.lines_with({"cannot claim robot IPC socket", "another gaitd owns this socket"}).size(),
      1u)
      << init.output();
  // The lock is claimed before the bus is opened, so a refused start sends no packet.
  EXPECT_TRUE(emulator.requests().empty());
}

TEST_F(DaemonInit, OnTheNativeBusItAsksTheDaemonAndNeverTheBus) {
  // The lock a running daemon holds does not stand in the way of asking it.
  auto held = gaitd::ipc::claim_socket(socket);
  ASSERT_TRUE(held) << held.error().text;
  DaemonProcess init(init_args(feetech), env());
  // The lock is held but nobody listens on the socket, so the request fails. The two message
  // checks below tell this failure from a refused lock.
  EXPECT_EQ(init.wait_exit(), 1) << init.output();
  EXPECT_TRUE(init.lines_with({"cannot claim robot IPC socket"}).empty()) << init.output();
  EXPECT_NE(init.output().find("gaitd service request failed"), std::string::npos) << init.output();
  EXPECT_TRUE(emulator.requests().empty());
}

}  // namespace
