/*
 * Starts real programs through PosixProcesses and checks what the child inherits, how its piped
 * streams behave and what its end looks like to the parent. A stream can be taken only if it was
 * asked for as piped, and only once. The tests use standard tools from /bin and read /proc, so
 * they need Linux.
 */
#include "corvane/platform/linux/posix_processes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Reads until the child's end of the pipe is closed, so it blocks while the child keeps it open. A
// read error also ends the loop and looks like shorter output.
std::string all_output(ProcessOutput& output) {
  std::string text;
  std::array<char, 4096> buffer{};
  while (true) {
    const auto got = output.read(buffer);
    if (!got || *got == 0) return text;
    text.append(buffer.data(), *got);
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
  // The child is started while SIGUSR1 is blocked here. Inherited, the mask would show up in the
  // SigBlk line; where the signal is number 10, that is 200 in hex instead of zeros.
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  PosixProcesses processes;
  auto child = processes.start({.program = "/bin/sh",
                                .args = {"-c",
                                         "pwd; readlink /proc/self/fd/0; ls /proc/self/fd | wc -l; "
                                         "grep SigBlk /proc/self/status; exit 3"},
                                .working_dir = folder.path(),
                                .output = StreamUse::piped});
  // The mask and the descriptor are put back before the first ASSERT on the child, which would
  // leave the test early on failure.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(leaked);
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_EQ((*child)->take_input(), nullptr);
  const auto output = (*child)->take_output();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ((*child)->take_output(), nullptr);
  // The shell's own listing adds one descriptor: the directory it reads.
  EXPECT_EQ(all_output(*output),
            folder.path().string() + "\n/dev/null\n4\nSigBlk:\t0000000000000000\n");
  EXPECT_EQ((*child)->wait().value(), 3);
  EXPECT_EQ((*child)->has_ended().value(), true);
  // The kernel hands out an exit status once, so the child object has to remember the 3 for later
  // calls.
  EXPECT_EQ((*child)->wait().value(), 3);
}

TEST(PosixProcesses, InputReachesAPipedChildUntilItIsClosed) {
  PosixProcesses processes;
  auto child = processes.start(
      {.program = "/bin/cat", .input = StreamUse::piped, .output = StreamUse::piped});
  ASSERT_TRUE(child.has_value());
  auto input = (*child)->take_input();
  const auto output = (*child)->take_output();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(input->write("one\ntwo").has_value());
  // Without this cat would keep waiting for input and all_output would not return.
  input.reset();  // closes it: cat sees the end
  EXPECT_EQ(all_output(*output), "one\ntwo");
  EXPECT_EQ((*child)->wait().value(), 0);
}

TEST(PosixProcesses, ARunningChildIsSeenRunningUntilItIsEnded) {
  PosixProcesses processes;
  auto child = processes.start({.program = "/bin/sleep", .args = {"600"}});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ((*child)->has_ended().value(), false);
  EXPECT_EQ((*child)->take_output(), nullptr);
  ASSERT_TRUE((*child)->terminate().has_value());
  // A child ended by a signal reports 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ((*child)->wait().value(), 128 + SIGKILL);
  EXPECT_TRUE((*child)->terminate().has_value());
}

TEST(PosixProcesses, WritingToAChildThatHasGoneFailsInsteadOfEndingUs) {
  PosixProcesses processes;
  auto child = processes.start({.program = "/bin/true", .input = StreamUse::piped});
  ASSERT_TRUE(child.has_value());
  auto input = (*child)->take_input();
  ASSERT_NE(input, nullptr);
  // Waiting first makes sure the reading end is gone; otherwise the write could still land in the
  // pipe's buffer and succeed. The failed write must come back as an error, since SIGPIPE would by
  // default end the test program.
  EXPECT_EQ((*child)->wait().value(), 0);
  EXPECT_FALSE(input->write("late").has_value());
}

TEST(PosixProcesses, AProgramThatCannotStartIsRefused) {
  testing::TempDir folder;
  PosixProcesses processes;
  EXPECT_FALSE(processes.start({.program = folder.path() / "missing"}).has_value());
  // The program itself exists, so the missing folder alone must make start fail.
  EXPECT_FALSE(processes.start({.program = "/bin/true", .working_dir = folder.path() / "missing"})
                   .has_value());
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
