/*
 * Runs real programs through ChildProcess to check spawning, input, exit and killing. A test
 * spawns a child, may take its input pipe, and polls until it ends; the pid then shows whether the
 * child was also reaped.
 */
#include "gaitd/process/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "testing/temp_folder.hpp"

namespace gaitd::process {
namespace {

// Signal 0 delivers nothing and only looks the pid up. A child that has ended but isn't reaped
// still has its pid, so ESRCH means it was reaped.
bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(ChildProcess, AProgramNotOnPathFailsToSpawn) {
  const auto child = ChildProcess::spawn({"no-such-program-here"}, Stdin::null_device);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
}

TEST(ChildProcess, ItsPipeCarriesBytesAndItsCloseEndsTheInput) {
  ::testing::TempFolder folder("child");
  const auto out = folder / "out";
  auto child = ChildProcess::spawn({"sh", "-c", "cat > " + out.string()}, Stdin::pipe);
  ASSERT_TRUE(child);
  {
    // Leaving this scope closes the pipe, which gives cat its end of file. Held any longer, the
    // wait below would never finish.
    const OwnedFd input = child->take_input();
    ASSERT_TRUE(input);
    // The length is explicit because of the NUL inside: 5 + 1 + 2 = 8.
    EXPECT_TRUE(write_all(input.get(), "bytes\0in", 8));
  }
  while (!child->exited()) {
  }
  EXPECT_EQ(::testing::file_text(out), std::string("bytes\0in", 8));
}

TEST(ChildProcess, ANullInputEndsAtOnce) {
  auto child = ChildProcess::spawn({"cat"}, Stdin::null_device);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->take_input());
  while (!child->has_ended()) {
  }
  // Ended but not yet reaped, then reaped.
  EXPECT_FALSE(gone(child->pid()));
  EXPECT_TRUE(child->exited());
}

TEST(ChildProcess, KillAndDestructionEndAndReapARunningChild) {
  auto killed = ChildProcess::spawn({"sleep", "30"}, Stdin::null_device);
  ASSERT_TRUE(killed);
  const pid_t first = killed->pid();
  EXPECT_FALSE(killed->exited());
  killed->kill();
  EXPECT_TRUE(gone(first));
  pid_t second = 0;
  {
    auto dropped = ChildProcess::spawn({"sleep", "30"}, Stdin::null_device);
    ASSERT_TRUE(dropped);
    second = dropped->pid();
  }
  EXPECT_TRUE(gone(second));
}

TEST(ChildProcess, AWriteToAChildThatIsGoneFailsWithSigpipeBlocked) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // While blocked, SIGPIPE stays pending instead of ending the test process, and the write can
  // report its failure.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  auto child = ChildProcess::spawn({"true"}, Stdin::pipe);
  ASSERT_TRUE(child);
  const OwnedFd input = child->take_input();
  while (!child->exited()) {
  }
  EXPECT_FALSE(write_all(input.get(), "x", 1));
  // Take the pending signal back before unblocking it.
  timespec none{};
  // The zero timeout makes this return at once even if no signal is pending.
  sigtimedwait(&pipe_signal, nullptr, &none);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
}  // namespace gaitd::process
