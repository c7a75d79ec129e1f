#include "corvane/platform/linux/posix_processes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop {
namespace {

std::string all_output(Process& child) {
  std::string text;
  while (true) {
    const auto piece = child.read_output(4096);
    if (!piece || piece->empty()) return text;
    text += *piece;
  }
}

TEST(PosixProcesses, AChildStartsCleanInItsFolderWithOnlyItsStreams) {
  testing::TempDir folder;
  // A descriptor of ours that does not close on exec, and a blocked signal.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  PosixProcesses processes;
  auto child = processes.start({.program = "/bin/sh",
                                .args = {"-c",
                                         "pwd; readlink /proc/self/fd/0; ls /proc/self/fd | wc -l; "
                                         "grep SigBlk /proc/self/status; exit 3"},
                                .working_dir = folder.path(),
                                .output = StreamUse::piped});
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(leaked);
  ASSERT_TRUE(child.has_value()) << child.error().text;
  // The shell's own listing adds one descriptor: the directory it reads.
  EXPECT_EQ(all_output(**child),
            folder.path().string() + "\n/dev/null\n4\nSigBlk:\t0000000000000000\n");
  EXPECT_EQ((*child)->wait().value(), 3);
  EXPECT_EQ((*child)->try_wait().value(), std::optional<int>(3));
}

TEST(PosixProcesses, InputReachesAPipedChildUntilItIsClosed) {
  PosixProcesses processes;
  auto child = processes.start(
      {.program = "/bin/cat", .input = StreamUse::piped, .output = StreamUse::piped});
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE((*child)->write_input("one\ntwo").has_value());
  (*child)->close_input();
  EXPECT_FALSE((*child)->write_input("three").has_value());
  EXPECT_EQ(all_output(**child), "one\ntwo");
  EXPECT_EQ((*child)->wait().value(), 0);
}

TEST(PosixProcesses, ARunningChildIsSeenRunningUntilItIsEnded) {
  PosixProcesses processes;
  auto child = processes.start({.program = "/bin/sleep", .args = {"600"}});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ((*child)->try_wait().value(), std::optional<int>());
  EXPECT_FALSE((*child)->read_output(1).has_value());
  ASSERT_TRUE((*child)->terminate().has_value());
  EXPECT_EQ((*child)->wait().value(), 128 + SIGKILL);
  EXPECT_TRUE((*child)->terminate().has_value());
}

TEST(PosixProcesses, AProgramThatCannotStartIsRefused) {
  testing::TempDir folder;
  PosixProcesses processes;
  EXPECT_FALSE(processes.start({.program = folder.path() / "missing"}).has_value());
  EXPECT_FALSE(processes.start({.program = "/bin/true", .working_dir = folder.path() / "missing"})
                   .has_value());
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
