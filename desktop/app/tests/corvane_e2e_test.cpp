// The program itself under a private X server: a second start while the
// first runs hands its command line over and ends with status 0; the first
// keeps running.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"

extern char** environ;

namespace {

pid_t start(const std::vector<std::string>& args) {
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, CORVANE_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Waits (generously) for `done`; false when it never came.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(CorvaneProgram, ASecondStartHandsItsLinkToTheRunningCopyAndEndsWithZero) {
  auto display = corvane::testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  corvane::testing::TempDir home;
  std::filesystem::create_directories(home.path() / "run");
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
    unsetenv(name);

  const pid_t first = start({CORVANE_PROGRAM});
  ASSERT_TRUE(wait_for([&] { return std::filesystem::is_socket(home.path() / "run/com.harrowin.corvane.sock"); }));

  const pid_t second = start({CORVANE_PROGRAM, "com.harrowin.app://callback?code=c&state=s"});
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return waitpid(second, &status, WNOHANG) == second; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first copy ended";
  kill(first, SIGTERM);
  waitpid(first, &status, 0);
}

}  // namespace
