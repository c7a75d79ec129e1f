// The gaitd program run as the service manager runs it, on the fake body,
// with its socket, parameter file and runtime folder in a temporary folder.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "testing/eventually.hpp"
#include "testing/fake_program.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/onnx_models.hpp"
#include "testing/sim_peer.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd_test::DaemonProcess;

// Looked for as one unbroken run of text, so it must match the daemon's line to the character. The
// detail says that the configuration, instance lock, IPC socket and control thread are up; the
// subscriber test below spells the same detail out again inside JSON.
const std::string STEP1_SUCCESS =
    "step=1 status=success detail=配置读取、实例锁、IPC socket、控制线程已启动";
// Says that the control thread ended unexpectedly and that systemd is to recover the service. The
// tests only check that it is absent, so a change of wording in the daemon has to be copied here
// for those checks to keep their meaning.
const std::string STEP1_FAILED =
    "step=1 status=failed "
    "detail=控制线程意外结束；主服务退出并交由 systemd 恢复，具体原因见前一条日志";

// Connects like a client; true when the daemon's listener took it.
bool can_connect(const fs::path& path) {
  // Owned by this function, so the connection closes again on return and the daemon sees a client
  // that came and left without a word.
  gaitd::ipc::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed struct and the size less one keep the name null-terminated. On Linux that leaves
  // 107 bytes, so the temporary folder's path has to stay short.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// Sends one request line and returns the first line the daemon answers.
std::string first_reply(const fs::path& path, const std::string& request) {
  // A fresh connection for each request: nothing a request sets up on its connection, such as a
  // subscription, carries over to the next call.
  gaitd::ipc::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return "cannot connect";
  }
  // Bounds each single read, not the whole reply. After 20 s without a byte the read fails and the
  // loop below ends with whatever has arrived, perhaps nothing.
  timeval guard{20, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
  const std::string line = request + "\n";
  if (::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  // Read byte by byte so as to stop exactly at the newline, which is not kept. A closed connection
  // or a timeout also ends the loop, so a caller may get a partial or empty line and finds out
  // when comparing the text.
  std::string reply;
  char c = 0;
  while (::read(fd.get(), &c, 1) == 1 && c != '\n') reply += c;
  return reply;
}

// Asks again until the reply holds `text`; false after a guard against a daemon
// that never gets there.
bool answers_with(const fs::path& path, const std::string& request, const std::string& text) {
  // 600 pauses of 50 ms make 30 s of waiting, plus the time the replies take. A failed connect
  // yields the text "cannot connect", which simply counts as one more miss.
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (first_reply(path, request).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Gives each test its own folder, socket path and parameter file. The folder is declared first
// because the other two are built from it, and it is destroyed last; daemons are locals of the
// test bodies, so they are gone before it.
class DaemonRun : public ::testing::Test {
 protected:
  DaemonProcess::Env env() const { return DaemonProcess::isolated_env(dir.path()); }
  std::vector<std::string> fake_args() const {
    return {"--fake", "--socket", socket.string(), "--params", params.string()};
  }
  fs::path write_params(const std::string& name, const std::string& text) const {
    return dir.write(name, text);
  }

  // Sends the signal; the daemon stops in order and takes its socket away.
  void stops_in_order(DaemonProcess& daemon, int number, const std::string& name) const {
    // `name` must be the spelled-out form of `number`, as the daemon logs it. An exit code of 0
    // shows that the signal was handled: a process the signal killed would report 128 plus its
    // number, 143 for SIGTERM. The log is counted only after the exit, when the daemon can add no
    // further line.
    daemon.signal(number);
    EXPECT_EQ(daemon.wait_exit(), 0) << daemon.output();
    EXPECT_EQ(
        daemon.lines_with({"warning gaitd: service shutdown requested", "signal=" + name}).size(),
        1u)
        << daemon.output();
    EXPECT_FALSE(fs::exists(socket));
  }

  testing::TempFolder dir{"gaitd-run"};
  // In a folder that does not exist yet.
  fs::path socket = dir / "run/gaitd.sock";
  // Sound and policies are off, so the plain tests need neither a sound bank nor model files.
  fs::path params =
      dir.write("gaitd.toml", "[audio]\nenabled = false\n\n[policy]\nenabled = false\n");
};

// Both rounds share one folder, so the second daemon starts with the runtime folder and the lock
// file of the first already there. It must come up all the same.
TEST_F(DaemonRun, ServesOnTheFakeBodyAndStopsCleanlyOnEachSignal) {
  for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    DaemonProcess daemon(fake_args(), env());
    ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();
    // The pieces must all stand in the same log line, and exactly one such line may exist; a
    // repeated announcement fails as well as a missing one.
    EXPECT_EQ(daemon
                  .lines_with({"info gaitd: serving robot IPC", "path=" + socket.string(),
                               "mode=660", "model_api=2"})
                  .size(),
              1u)
        << daemon.output();
    EXPECT_EQ(daemon.lines_with({"warning gaitd: starting", "service=gaitd", "pid="}).size(), 1u);
    EXPECT_EQ(daemon.lines_with({"startup status", STEP1_SUCCESS}).size(), 1u);
    ASSERT_TRUE(daemon.wait_for("warning gaitd: --fake: no bus, no robot")) << daemon.output();
    // The fake loop reaches its first complete cycle.
    ASSERT_TRUE(daemon.wait_for("step=4 status=success")) << daemon.output();

    struct stat seen {};
    // The mode is read from the file itself, not only from the log. The mask drops the file type
    // bits, leaving read and write for owner and group and nothing for others.
    ASSERT_EQ(::stat(socket.c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 0777, 0660u);
    EXPECT_TRUE(can_connect(socket));
    EXPECT_TRUE(fs::exists(dir / "runtime/gaitd/identity.json"));

    stops_in_order(daemon, number, name);
    // Checked after the exit, so that an orderly stop of the control thread reported as a failure
    // would show up here.
    EXPECT_TRUE(daemon.lines_with({STEP1_FAILED}).empty());
    // Only the socket is taken away on a stop; the lock file stays behind.
    EXPECT_TRUE(fs::exists(gaitd::ipc::lock_path(socket)));
    // Escape and bracket start a terminal colour code. The output is not a terminal here, so none
    // may appear; the last test covers the terminal.
    EXPECT_EQ(daemon.output().find("\x1b["), std::string::npos);
  }
}

// The daemon gets SIGKILL and so cannot clean up after itself; its player has to end nevertheless.
// The test learns the player's pid from a file, watches it through a pidfd and then reads how it
// died.
TEST_F(DaemonRun, AnAplayOfADaemonKilledOutrightDiesWithIt) {
  // Orphans come to this process, so the one watched here can be reaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  dir.write("bank/greet/hello.wav", "clip");
  // The script writes its pid to a .tmp file and renames it, so once this path exists the number
  // in it is complete. The exec then keeps that pid, so the process watched is the sleep itself.
  const fs::path pid_file = dir / "aplay.pid";
  testing::fake_program(dir, "aplay",
                        "echo $$ > " + pid_file.string() + ".tmp\nmv " + pid_file.string() +
                            ".tmp " + pid_file.string() + "\nexec sleep 1000\n");
  // With greet on and a clip in the bank, the daemon starts the player by itself; no request is
  // sent.
  const auto sound =
      write_params("sound.toml", "[audio]\nenabled = true\nbank = \"" + (dir / "bank").string() +
                                     "\"\ngreet = true\n\n[policy]\nenabled = false\n");
  DaemonProcess daemon({"--fake", "--socket", socket.string(), "--params", sound.string()}, env());
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(pid_file); })) << daemon.output();
  const pid_t aplay = std::stoi(testing::file_text(pid_file));
  daemon.signal(SIGKILL);
  EXPECT_EQ(daemon.wait_exit(), 128 + SIGKILL);
  // A pidfd becomes readable when its process ends. Opening it also works if the player is already
  // dead, because it stays a zombie, and its pid stays taken, until the waitpid below. The wait is
  // 30 s, far less than the 1000 s of the sleep, so a player that merely finished cannot pass.
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, aplay, 0));
  ASSERT_GE(watch, 0);
  pollfd ended{.fd = watch, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&ended, 1, 30'000), 1);
  ::close(watch);
  int status = 0;
  // Works only because the orphan was handed to this process; otherwise waitpid would fail with no
  // such child.
  ASSERT_EQ(::waitpid(aplay, &status, 0), aplay);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// The signal arrives while the daemon is still building itself up. The default action would end it
// with 143 for SIGTERM or 130 for SIGINT; the orderly stop demands 0, the shutdown line and no
// socket left.
TEST_F(DaemonRun, ASignalDuringTheStartUpGetsTheOrderlyStop) {
  for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    DaemonProcess daemon(fake_args(), env());
    // The first line comes well before the socket, the control thread and
    // the signal handler.
    ASSERT_TRUE(daemon.wait_for("startup: read main configuration")) << daemon.output();
    stops_in_order(daemon, number, name);
  }
}

TEST_F(DaemonRun, ThePolicyHasTheRobotAfterTheHomeRampAndStartsASkill) {
  ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
  // The model answers zero for all 14 actions whatever it observes, so the test turns on who has
  // the robot and not on how it moves.
  layout.constant_action = 0.0f;
  auto walk = ::testing::make_interface_model(dir.path(), "walk.onnx", layout);
  ASSERT_TRUE(walk) << walk.error().text;
  auto wave = ::testing::make_interface_model(dir.path(), "wave.onnx", layout);
  ASSERT_TRUE(wave) << wave.error().text;
  // Every other slot off: the installed set of a robot is not there.
  const fs::path with_policy = write_params(
      "policy.toml", "[audio]\nenabled = false\n\n[policy]\nwalk = \"" + walk->string() +
                         "\"\nstand = \"none\"\nsitstand = \"none\"\nground_pick = \"none\"\n"
                         "kick_left = \"none\"\nkick_right = \"none\"\nroulade = \"none\"\n\n"
                         "[[policy.skill]]\nname = \"wave\"\npath = \"" +
                         wave->string() + "\"\nduration = 1.0\n");
  DaemonProcess daemon({"--fake", "--socket", socket.string(), "--params", with_policy.string()},
                       env());
  ASSERT_TRUE(daemon.wait_for("step=4 status=success")) << daemon.output();
  // Asked twice: before the enable request, when no home ramp has run and the flag must be false,
  // and again after the ramp, when it must turn true.
  const std::string policies = R"({"jsonrpc":"2.0","id":1,"method":"robot.policies"})";
  EXPECT_NE(first_reply(socket, policies).find(R"("homed":false)"), std::string::npos);
  EXPECT_EQ(first_reply(socket,
                        R"({"jsonrpc":"2.0","id":2,"method":"robot.enable","params":{"on":true}})"),
            R"({"jsonrpc":"2.0","id":2,"result":{"accepted":true,"reason":"enabled — driving"}})");
  ASSERT_TRUE(daemon.wait_for("at the home pose; the policy has the robot")) << daemon.output();
  // The flag is published by the tick after the one that reached Home.
  EXPECT_TRUE(answers_with(socket, policies, R"("homed":true)")) << daemon.output();
  EXPECT_EQ(
      first_reply(socket,
                  R"({"jsonrpc":"2.0","id":3,"method":"robot.do","params":{"skill":"wave"}})"),
      R"({"jsonrpc":"2.0","id":3,"result":{"accepted":true}})");
  // The reply only says that the request was accepted; this line shows that the skill really
  // began.
  EXPECT_TRUE(daemon.wait_for("skill started skill=wave")) << daemon.output();
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.output();
}

TEST_F(DaemonRun, DrivesALoopbackSimulatorAndStopsCleanly) {
  // Declared before the daemon, so it still listens while the daemon shuts down and is destroyed
  // after it.
  testing::SimPeer simulator;
  DaemonProcess daemon(
      {"--sim", simulator.addr(), "--socket", socket.string(), "--params", params.string()}, env());
  ASSERT_TRUE(daemon.wait_for("step=4 status=success")) << daemon.output();
  EXPECT_EQ(daemon
                .lines_with({"info zorl_control::sim: simulated body", "addr=" + simulator.addr(),
                             "protocol=1"})
                .size(),
            1u)
      << daemon.output();
  // Pins the opening of the conversation: the hello comes first, with the protocol and joint
  // count, and the first read follows. Later traffic is left open.
  EXPECT_TRUE(simulator.received(0).starts_with(
      "{\"op\":\"hello\",\"protocol\":1,\"joints\":15}\n{\"op\":\"read\"}\n"));
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.output();
  EXPECT_TRUE(daemon.lines_with({STEP1_FAILED}).empty()) << daemon.output();
  // Counted after the exit: one connection served the whole run, with no reconnect in between.
  EXPECT_EQ(simulator.connections(), 1u);
}

// The reply to the subscription carries the steps reached so far, so a client that connects after
// the event still learns of it. Step 1 must therefore be recorded before the daemon says it is
// serving.
TEST_F(DaemonRun, FirstStartupSubscriberAlreadySeesStepOneSucceeded) {
  DaemonProcess daemon(fake_args(), env());
  ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();
  const auto reply = json::parse(first_reply(
      socket, R"({"jsonrpc":"2.0","id":7,"method":"robot.startupSubscribe","params":{}})"));
  ASSERT_TRUE(reply) << reply.error().text;
  const json::Value* result = reply->as_object().find("result");
  ASSERT_NE(result, nullptr) << json::to_string(*reply);
  const json::Value* steps = result->as_object().find("steps");
  ASSERT_NE(steps, nullptr) << json::to_string(*reply);
  const json::Value* step1 = steps->as_object().find("1");
  ASSERT_NE(step1, nullptr) << json::to_string(*reply);
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(json::to_string(*step1),
            R"({"detail":"配置读取、实例锁、IPC socket、控制线程已启动","status":"success"})");
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

TEST_F(DaemonRun, SecondInstanceIsRefusedAndTheFirstKeepsServing) {
  DaemonProcess first(fake_args(), env());
  ASSERT_TRUE(first.wait_for("serving robot IPC")) << first.output();
  // The inode tells the first daemon's socket file from one bound anew at the same path. A
  // successful connect alone could not show that the file was left in place.
  struct stat before {};
  ASSERT_EQ(::stat(socket.c_str(), &before), 0);

  DaemonProcess second(fake_args(), env());
  EXPECT_EQ(second.wait_exit(), 1) << second.output();
  EXPECT_EQ(second
                .lines_with({"error gaitd: cannot claim robot IPC socket",
                             "path=" + socket.string(), "error=another gaitd owns this socket"})
                .size(),
            1u)
      << second.output();
  EXPECT_TRUE(second.lines_with({"serving robot IPC"}).empty());

  struct stat after {};
  ASSERT_EQ(::stat(socket.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(can_connect(socket));
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

// SIGKILL leaves the socket file with nobody listening. The next start must notice that, log the
// removal once and bind again, where a live owner's socket is refused as in the test above.
TEST_F(DaemonRun, LeftoverSocketOfAKilledDaemonIsReplaced) {
  {
    DaemonProcess killed(fake_args(), env());
    ASSERT_TRUE(killed.wait_for("serving robot IPC")) << killed.output();
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.wait_exit(), 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::is_socket(socket));

  DaemonProcess daemon(fake_args(), env());
  ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();
  EXPECT_EQ(
      daemon.lines_with({"warning gaitd: removing stale socket", "path=" + socket.string()}).size(),
      1u);
  EXPECT_TRUE(can_connect(socket));
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

TEST_F(DaemonRun, RegularFileAtTheSocketPathIsRefusedUntouched) {
  fs::create_directories(socket.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // daemon starts.
  std::ofstream(socket) << "not a socket";
  DaemonProcess daemon(fake_args(), env());
  EXPECT_EQ(daemon.wait_exit(), 1) << daemon.output();
  EXPECT_EQ(daemon
                .lines_with({"error gaitd: cannot claim robot IPC socket",
                             "the socket path exists and is not a socket; refusing to bind "
                             "over it"})
                .size(),
            1u)
      << daemon.output();
  std::ifstream kept(socket);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not a socket");
}

// Each case must fail before the daemon touches the socket path. The missing lock file proves it,
// since a run that got as far as claiming leaves one even after a clean stop.
TEST_F(DaemonRun, RefusalsBeforeTheClaimLeaveNothingBehind) {
  const auto dynamixel = write_params("dynamixel.toml", "[bus]\nprotocol = \"dynamixel\"\n");
  const auto feetech = write_params("feetech.toml", "[bus]\nprotocol = \"feetech\"\n");
  const std::string rule =
      "error gaitd: --read-only/--commissioning requires bus.protocol=feetech and no subcommand";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The first case breaks the rule by its protocol, the second has the right protocol but adds a
  // subcommand. The third gives only the start of the line, leaving the wording of the file error
  // open.
  const std::vector<Case> cases = {
      {{"--read-only", "--params", dynamixel.string()}, rule},
      {{"--commissioning", "--params", feetech.string(), "init"}, rule},
      {{"--fake", "--params", (dir / "missing.toml").string()},
       "error gaitd: startup: bad main configuration step=1 status=failed error="},
  };
  for (const auto& c : cases) {
    // Every case has its parameter file at index 2, which tells the rounds apart in a failure
    // message; a new case has to keep that order.
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    // Options of the daemon come before a subcommand.
    std::vector<std::string> args{"--socket", socket.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DaemonProcess daemon(args, env());
    EXPECT_EQ(daemon.wait_exit(), 1) << daemon.output();
    EXPECT_EQ(daemon.lines_with({c.line}).size(), 1u) << daemon.output();
    EXPECT_FALSE(fs::exists(gaitd::ipc::lock_path(socket)));
    EXPECT_TRUE(daemon.lines_with({"starting", "service=gaitd"}).empty());
  }
}

TEST_F(DaemonRun, CommissioningWinsOverTheSimulatorAndKeepsABadCalibrationReadable) {
  // Lacks the `joints` field, so it parses as TOML but is refused as a calibration.
  const auto calibration = dir.write("calibration.toml", "motion_enabled = true\n");
  const auto feetech =
      write_params("feetech.toml", "[bus]\nprotocol = \"feetech\"\nfeetech_calibration = \"" +
                                       calibration.string() + "\"\n");
  // Neither the simulator address nor the serial port leads to a device. The daemon still has to
  // serve, because its status reply is how a client learns what is wrong.
  DaemonProcess daemon({"--commissioning", "--sim", "127.0.0.1:9", "--socket", socket.string(),
                        "--params", feetech.string(), "--port", (dir / "no-uart").string()},
                       env());
  ASSERT_TRUE(daemon.wait_for("calibration file cannot be used")) << daemon.output();
  EXPECT_TRUE(daemon.lines_with({"--sim: the body is in MuJoCo"}).empty()) << daemon.output();
  EXPECT_EQ(daemon
                .lines_with({"error gaitd::feetech_commissioning: calibration file cannot be used",
                             "path=" + calibration.string()})
                .size(),
            1u)
      << daemon.output();
  ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();
  // The whole reply is compared, build string included, so a new build string in the daemon must
  // be entered here too.
  EXPECT_EQ(first_reply(socket, R"({"jsonrpc":"2.0","id":1,"method":"robot.busStatus"})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"build":"1fa8438-feetech-ft6-control.43",)"
            R"("error":")" +
                calibration.string() +
                R"(: missing field `joints` at line 1 column 1","mode":"commissioning",)"
                R"("phase":"configuration_error"}})");
  stops_in_order(daemon, SIGTERM, "SIGTERM");
}

TEST_F(DaemonRun, ReadOnlyAnswersTheBusStatusFromTheBusAndStopsCleanly) {
  // Stands in for the servos on the bus, answering under the same ids as the Dynamixel joints.
  testing::FeetechEmulator emulator(
      {.servo_ids = {std::begin(zorl_control::bus::DYNAMIXEL_JOINT_IDS),
                     std::end(zorl_control::bus::DYNAMIXEL_JOINT_IDS)}});
  const auto feetech = write_params("feetech.toml", "[bus]\nprotocol = \"feetech\"\n");
  DaemonProcess daemon({"--read-only", "--port", emulator.path(), "--socket", socket.string(),
                        "--params", feetech.string()},
                       env());
  ASSERT_TRUE(daemon.wait_for("gaitd native FT5 read-only service running")) << daemon.output();
  const std::string status = R"({"jsonrpc":"2.0","id":1,"method":"robot.busStatus"})";
  // The service may be running before its first bus read is done, so the phase is polled; the
  // other fields are checked once it has arrived.
  EXPECT_TRUE(answers_with(socket, status, R"("phase":"reading")")) << daemon.output();
  const std::string reply = first_reply(socket, status);
  EXPECT_NE(reply.find(R"("motor_writes_blocked":true)"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("mode":"read_only")"), std::string::npos) << reply;
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.output();
  EXPECT_EQ(daemon
                .lines_with({"info gaitd::feetech_read_only: native FT5 read-only service "
                             "stopped; no motor writes issued"})
                .size(),
            1u)
      << daemon.output();
  // The log line above is the daemon's own claim; this checks it from the other end of the bus,
  // after the exit, so that the shutdown is covered too.
  EXPECT_TRUE(emulator.sync_writes().empty());
}

// The fixture's parameter file is left out on purpose here. The default path must still be logged
// as read before the line that says defaults are used.
TEST_F(DaemonRun, NoParamsOptionAndNoDefaultFileStartsOnDefaults) {
  if (fs::exists("/etc/robot/gaitd.toml")) GTEST_SKIP() << "this machine has a parameter file";
  DaemonProcess daemon({"--fake", "--socket", socket.string()}, env());
  ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();
  EXPECT_EQ(
      daemon.lines_with({"startup: read main configuration", "path=/etc/robot/gaitd.toml"}).size(),
      1u);
  EXPECT_EQ(daemon.lines_with({"no params file; using defaults"}).size(), 1u) << daemon.output();
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

// The missing parameter file makes the daemon log an error and exit with 1 by itself, which is
// enough output to look for colour codes without a signal or a socket.
TEST_F(DaemonRun, ColoursOnATerminalFollowNoColor) {
  struct Case {
    std::optional<std::string> no_color;
    bool coloured;
  };
  for (const auto& c : {Case{"1", false}, Case{"", true}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(c.no_color.value_or("(unset)"));
    auto environment = env();
    // An empty optional removes the variable from the daemon's environment. TERM is fixed as well,
    // so the outcome does not hang on the terminal the tests are run from.
    environment["NO_COLOR"] = c.no_color;
    environment["TERM"] = "xterm";
    DaemonProcess daemon({"--params", (dir / "missing.toml").string(), "--socket", socket.string()},
                         environment, /*pty=*/true);
    EXPECT_EQ(daemon.wait_exit(), 1);
    ASSERT_TRUE(daemon.wait_for("bad main configuration")) << daemon.output();
    EXPECT_EQ(daemon.output().find("\x1b[") != std::string::npos, c.coloured) << daemon.output();
  }
}

}  // namespace
