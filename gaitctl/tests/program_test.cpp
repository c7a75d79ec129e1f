// The gaitctl program itself, run by sh so that its two streams and its exit
// status can be told apart.
#include <gtest/gtest.h>
#include <args/completions.hpp>
#include <gaitctl/command_tree.hpp>
#include <testing/fake_daemon.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "commands/gaitctl_run.hpp"

namespace {

using gaitctl_test::gaitctl;
using gaitctl_test::ProgramRun;

TEST(GaitctlProgram, NothingOrAGroupAloneShowsHelpOnStderrWithStatusTwo) {
  // The empty string stands for a run without arguments.
  for (const std::string words : {"", "net", "policy"}) {
    SCOPED_TRACE(words);
    ProgramRun run = gaitctl(words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: gaitctl"), std::string::npos) << run.err;
  }
}

TEST(GaitctlProgram, HelpAndVersionGoToStdoutWithStatusZero) {
  ProgramRun version = gaitctl("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "gaitctl 0.15.1\n");
  EXPECT_EQ(version.err, "");

  ProgramRun help = gaitctl("robot look --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("[default: 0]"), std::string::npos) << help.out;
}

TEST(GaitctlProgram, UsageErrorsExitTwoWithTheWholeMessageOnStderr) {
  ProgramRun run = gaitctl("robot enable --off --toggle");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the message begins with this text; what follows it is left open.
  EXPECT_EQ(run.err.rfind("error: the argument '--toggle' cannot be used with '--off'", 0), 0u)
      << run.err;
}

TEST(GaitctlProgram, ConfirmationsAreAskedForBeforeAnyDaemonIsContacted) {
  // A listening daemon is given to both commands, so one that connected and sent a request before
  // asking for confirmation would leave a line in the record checked at the end.
  testing::FakeDaemon daemon;
  const std::string socket = daemon.path().string();
  ProgramRun relax = gaitctl("robot relax --robot-socket " + socket);
  EXPECT_EQ(relax.status, 2);
  EXPECT_EQ(relax.err,
            "error: this cuts power to the joints and the robot will collapse. Re-run with --yes "
            "if that is what you want.\n");
  ProgramRun reboot = gaitctl("system reboot --config-socket " + socket);
  EXPECT_EQ(reboot.status, 2);
  EXPECT_EQ(reboot.err,
            "error: this reboots the robot. Re-run with --yes if that is what you want.\n");
  EXPECT_TRUE(daemon.lines().empty());
}

TEST(GaitctlProgram, CompletionsAreMadeFromTheToolsOwnTree) {
  for (auto [name, shell] :
       {std::pair{"bash", args::Shell::bash}, std::pair{"fish", args::Shell::fish}}) {
    SCOPED_TRACE(name);
    ProgramRun run = gaitctl(std::string("completions ") + name);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The expected script is built in this process from the same tree, so a new command needs no
    // change here; what is tested is that the program prints exactly that script.
    EXPECT_EQ(run.out, args::completion_script(gaitctl::cli::global_options(), shell, "gaitctl"));
  }
}

}  // namespace

namespace {

// A reader that has already gone: the tool must end quietly by SIGPIPE even
// when it inherited the signal ignored, rather than report a failed write.
TEST(GaitctlProgram, AClosedPipeEndsItQuietlyEvenWhenSigpipeWasIgnored) {
  testing::TempFolder folder("gaitctl-pipe");
  const std::string err = (folder / "err").string();
  int pipe_ends[2];
  // The read end is closed before the fork, so neither process holds a reader and the child's
  // first write to the pipe meets a broken one. If a copy of that end stayed open, the write could
  // succeed and no signal would come.
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ignored signal stays ignored across exec, whereas a handler would be reset to the
    // default. The program therefore starts with SIGPIPE ignored and has to undo that itself to
    // die by it.
    std::signal(SIGPIPE, SIG_IGN);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    // Standard error goes to a file because standard output is the broken pipe; the parent reads
    // the file once the child has ended.
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err_fd, STDERR_FILENO);
    ::execl(GAITCTL_EXE, GAITCTL_EXE, "completions", "bash", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A failed exec ends in _exit(127), which is a normal exit, so it stops the test here with
  // "exited with 127" instead of passing for a death by signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_EQ(testing::file_text(err), "");
}

}  // namespace
