#include "zorl/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/careless_parent.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/helper_thread.hpp"

extern char** environ;

namespace zorl {
namespace {

using namespace std::chrono_literals;

// The process has ended and been reaped.
bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// What a child reports of itself: its blocked and ignored signal masks, its
// scheduling policy (field 41 of its stat line) and its open descriptors.
// The masks are read by the shell itself: the shell blocks every signal
// while it forks, so a child reading them could catch that moment.
constexpr const char* SELF_REPORT =
    "while read -r k v; do case \"$k\" in SigBlk:|SigIgn:) echo \"$k $v\";; esac; done "
    "< /proc/$$/status; cut -d' ' -f41 /proc/$$/stat; ls /proc/$$/fd";

TEST(ChildProcess, StartsCleanWhateverItsParentRunsWith) {
  for (const int policy : ::testing::careless_policies()) {
    for (const bool dies_with_parent : {false, true}) {
      std::string report;
      ASSERT_TRUE(::testing::as_a_careless_parent(policy, [&] {
        auto child =
            ChildProcess::spawn({"sh", "-c", SELF_REPORT},
                                {.output = ChildStream::pipe, .die_with_parent = dies_with_parent});
        ASSERT_TRUE(child) << child.error().message();
        auto collected = collect(*child, 4096);
        ASSERT_TRUE(collected);
        EXPECT_TRUE(collected->status.success());
        report = collected->output;
      }));
      std::istringstream lines(report);
      std::vector<std::string> words;
      for (std::string word; lines >> word;) words.push_back(word);
      // SigBlk:, mask, SigIgn:, mask, policy, then the descriptors of `ls`'s
      // shell: its three streams, and the one `ls` opened to list them.
      const std::vector<std::string> clean = {
          "SigBlk:", "0000000000000000", "SigIgn:", "0000000000000000", "0", "0", "1", "2"};
      ASSERT_GE(words.size(), clean.size()) << report;
      EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + clean.size()), clean)
          << "policy " << policy << " dies_with_parent " << dies_with_parent << "\n"
          << report;
      EXPECT_LE(words.size(), clean.size() + 1) << report;
    }
  }
}

TEST(ChildProcess, AProgramNotOnPathFailsToStartEitherWay) {
  for (const bool dies_with_parent : {false, true}) {
    const auto child =
        ChildProcess::spawn({"no-such-program-here"}, {.die_with_parent = dies_with_parent});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
  }
}

// PATH as the test gives it, the old one back at the end of the scope.
class PathSetting {
 public:
  explicit PathSetting(const std::string& path) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathSetting() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// The program is looked up as execvp looks it up: a file found but not
// runnable does not end the search, and is the reason when nothing else runs.
TEST(ChildProcess, FindsItsProgramAsExecvpDoes) {
  ::testing::TempFolder folder("path");
  const auto locked = folder.write("locked/prog", "#!/bin/sh\necho locked\n");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  const auto runnable = folder.write("runnable/prog", "#!/bin/sh\necho runnable\n");
  std::filesystem::permissions(runnable, std::filesystem::perms::owner_all);
  const std::string locked_dir = (folder / "locked").string();
  const std::string runnable_dir = (folder / "runnable").string();
  const std::string system = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    std::string path;
    std::string program;
    std::string output;  // empty: fails with `error`
    std::errc error;
  };
  const Case cases[] = {
      {locked_dir + ":" + runnable_dir + ":" + system, "prog", "runnable\n", {}},
      {"/nowhere:" + runnable_dir + ":" + system, "prog", "runnable\n", {}},
      {locked_dir + ":" + system, "prog", "", std::errc::permission_denied},
      {runnable_dir + ":" + system, locked.string(), "", std::errc::permission_denied},
      {locked_dir + ":" + system, runnable.string(), "runnable\n", {}},
  };
  for (const Case& c : cases) {
    const PathSetting path(c.path);
    auto child = ChildProcess::spawn({c.program}, {.output = ChildStream::pipe});
    if (c.output.empty()) {
      ASSERT_FALSE(child) << c.path << " " << c.program;
      EXPECT_EQ(child.error(), c.error) << c.path << " " << c.program;
      continue;
    }
    ASSERT_TRUE(child) << c.path << " " << c.program << ": " << child.error().message();
    const auto collected = collect(*child, 100);
    ASSERT_TRUE(collected);
    EXPECT_EQ(collected->output, c.output) << c.path << " " << c.program;
  }
}

TEST(ChildProcess, OutputIsKeptUpToTheCapAndTheRestDrained) {
  auto child = ChildProcess::spawn({"sh", "-c", "head -c 200000 /dev/zero; echo done >&2"},
                                   {.output = ChildStream::pipe, .errors = ChildStream::pipe});
  ASSERT_TRUE(child);
  const auto collected = collect(*child, 1000);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->output, std::string(1000, '\0'));
  EXPECT_EQ(collected->errors, "done\n");
  EXPECT_TRUE(collected->truncated);
  EXPECT_TRUE(collected->status.success());
}

TEST(ChildProcess, ADeadlineEndsAChildThatDoesNotFinish) {
  auto child = ChildProcess::spawn({"sleep", "100"}, {.output = ChildStream::pipe});
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  EXPECT_FALSE(child->wait_until(std::chrono::steady_clock::now() + 50ms));
  const auto collected = collect(*child, 10, std::chrono::steady_clock::now() + 50ms);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error(), std::errc::timed_out);
  EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, LeavesNoZombieHoweverItsOwnerLetsGo) {
  pid_t ended_by_itself = 0;
  pid_t dropped_running = 0;
  {
    auto quick = ChildProcess::spawn({"true"});
    ASSERT_TRUE(quick);
    ended_by_itself = quick->pid();
    ASSERT_TRUE(quick->wait());
    EXPECT_TRUE(quick->status()->success());
    auto slow = ChildProcess::spawn({"sleep", "100"});
    ASSERT_TRUE(slow);
    dropped_running = slow->pid();
  }
  EXPECT_TRUE(gone(ended_by_itself));
  EXPECT_TRUE(gone(dropped_running));

  auto outliving = ChildProcess::spawn({"sh", "-c", "exec sleep 0.2"});
  ASSERT_TRUE(outliving);
  const pid_t detached = outliving->pid();
  outliving->detach();
  EXPECT_EQ(outliving->pid(), -1);
  EXPECT_TRUE(::testing::eventually([&] { return gone(detached); }));
}

TEST(ChildProcess, AnEndedChildCanBeLookedAtBeforeItIsReaped) {
  auto child = ChildProcess::spawn({"cat"});
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->take_input());
  const pid_t pid = child->pid();
  ASSERT_TRUE(::testing::eventually([&] { return child->has_ended(); }));
  EXPECT_FALSE(gone(pid));
  EXPECT_TRUE(child->exited());
  EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, AWriteToAChildThatIsGoneFailsWithSigpipeBlocked) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  auto child = ChildProcess::spawn({"true"}, {.input = ChildStream::pipe});
  ASSERT_TRUE(child);
  const OwnedFd input = child->take_input();
  child->wait();
  EXPECT_FALSE(write_all(input.get(), "x", 1));
  // Take the pending signal back before unblocking it.
  timespec none{};
  ::sigtimedwait(&pipe_signal, nullptr, &none);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(ChildProcess, ItsInputPipeCarriesBytesAndItsCloseEndsTheInput) {
  auto child =
      ChildProcess::spawn({"cat"}, {.input = ChildStream::pipe, .output = ChildStream::pipe});
  ASSERT_TRUE(child);
  {
    const OwnedFd input = child->take_input();
    ASSERT_TRUE(input);
    EXPECT_TRUE(write_all(input.get(), "bytes\0in", 8));
  }
  const auto collected = collect(*child, 100);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->output, std::string("bytes\0in", 8));
}

// What a probe parent prints first.
std::string first_line(OwnedFd output) {
  std::string line;
  char c = 0;
  while (::read(output.get(), &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Waits for a process this one is not the parent of, up to a generous limit.
bool ends_within_a_while(pid_t pid) {
  const OwnedFd watch(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!watch) return gone(pid);
  pollfd ended{.fd = watch.get(), .events = POLLIN, .revents = 0};
  return ::poll(&ended, 1, 30'000) == 1;
}

TEST(ChildProcess, AChildDiesWithAParentThatIsKilled) {
  // Orphans come to this process, so the one we watch can be reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto parent = ChildProcess::spawn({CHILD_PROBE}, {.output = ChildStream::pipe});
  ASSERT_TRUE(parent);
  const std::string line = first_line(parent->take_output());
  const pid_t orphan = std::stoi(line);
  parent->kill();
  EXPECT_TRUE(ends_within_a_while(orphan));
  int status = 0;
  ASSERT_EQ(::waitpid(orphan, &status, 0), orphan);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// The parent went after the child's start but before it armed its death
// signal: nothing would ever end the child, so it ends before its program.
TEST(ChildProcess, AChildWhoseParentGoesBeforeItIsArmedDoesNotRun) {
  // The exit status of a child that found its parent gone.
  constexpr int PARENT_GONE = 125;
  // The orphan comes to this process, so how it ended can be seen here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto parent = ChildProcess::spawn({LATE_ARMING_PROBE}, {.output = ChildStream::pipe});
  ASSERT_TRUE(parent);
  const std::string line = first_line(parent->take_output());
  if (line.starts_with("unsupported")) GTEST_SKIP() << "no seccomp listener here: " << line;
  const OwnedFd listener(
      static_cast<int>(::syscall(SYS_pidfd_getfd, parent->exit_descriptor(), std::stoi(line), 0)));
  ASSERT_TRUE(listener) << std::strerror(errno);
  pollfd held{.fd = listener.get(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&held, 1, 30'000), 1) << "the child never came to its arming";
  seccomp_notif arming{};
  ASSERT_EQ(::ioctl(listener.get(), SECCOMP_IOCTL_NOTIF_RECV, &arming), 0) << std::strerror(errno);
  const auto child = static_cast<pid_t>(arming.pid);
  parent->kill();
  seccomp_notif_resp go_on{};
  go_on.id = arming.id;
  go_on.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  ASSERT_EQ(::ioctl(listener.get(), SECCOMP_IOCTL_NOTIF_SEND, &go_on), 0) << std::strerror(errno);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), PARENT_GONE) << "the program ran for a parent that was gone";
}

TEST(ChildProcess, AChildDiesWithTheThreadThatStartedIt) {
  pid_t started = 0;
  auto thread = HelperThread::start("starter", [&] {
    auto child = ChildProcess::spawn({"sleep", "100"}, {.die_with_parent = true});
    if (!child) return;
    started = child->pid();
    // Let go without killing: only the thread's end may end it.
    child->detach();
  });
  ASSERT_TRUE(thread);
  thread->join();
  ASSERT_GT(started, 0);
  EXPECT_TRUE(::testing::eventually([&] { return gone(started); }));
}

TEST(HelperThread, RunsAtDefaultSchedulingWhateverItsCreatorRunsAt) {
  for (const int policy : ::testing::careless_policies()) {
    int seen = -1;
    sched_param param{};
    ASSERT_TRUE(::testing::as_a_careless_parent(policy, [&] {
      auto thread = HelperThread::start(
          "helper", [&] { ::pthread_getschedparam(::pthread_self(), &seen, &param); });
      ASSERT_TRUE(thread);
      thread->join();
    }));
    EXPECT_EQ(seen, SCHED_OTHER) << "creator's policy " << policy;
    EXPECT_EQ(param.sched_priority, 0);
  }
}

}  // namespace
}  // namespace zorl
