#include "corvane/update/process_start.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "corvane/host/host.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/update/installer_start.hpp"

namespace corvane::update {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What runs is the bytes given, not a file: nothing needs to stand at the
// program's name, and a script reads itself from the sealed copy.
TEST(InstallerProcess, StartsTheBytesWithTheArgumentsAsGivenAndNoShell) {
  testing::TempDir dir;
  platform::linux_desktop::PosixProcesses processes;
  const auto program = dir.path() / "Pelicorn Setup.exe";
  const auto out = dir.path() / "arguments";
  const std::string script =
      "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.string() +
      "\"\n";
  const auto switches = installer_switches(getpid());
  auto with_shell_words = switches;
  with_shell_words.push_back("$HOME; echo no");
  auto started = start_sealed_program(processes, program, script, with_shell_words);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  EXPECT_FALSE(fs::exists(program));
  EXPECT_EQ((*started)->wait().value_or(-1), 0);
  const auto lines = file_text(out);
  EXPECT_TRUE(lines.starts_with("/proc/self/fd/")) << lines;
  EXPECT_TRUE(lines.ends_with("\n/S\n/UPDATE\n/R\n/WAITPID=" + std::to_string(getpid()) +
                              "\n$HOME; echo no\n"))
      << lines;

  for (const std::string_view not_a_program : {"MZ", ""})
    EXPECT_EQ(start_sealed_program(processes, program, not_a_program, switches).error().text,
              "Exec format error");
}

// The program ignores SIGPIPE; an installer started by it must not.
TEST(InstallerProcess, TheInstallerStartsWithDefaultSignalsLikeEveryChild) {
  testing::TempDir dir;
  platform::linux_desktop::PosixProcesses processes;
  const auto out = dir.path() / "signals";
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto started =
      start_sealed_program(processes, dir.path() / "setup",
                           "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status > \"" +
                               out.string() + "\"\n",
                           {});
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  EXPECT_EQ((*started)->wait().value_or(-1), 0);
  const auto ignored = std::stoull(file_text(out), nullptr, 16);
  EXPECT_EQ(ignored >> (SIGPIPE - 1) & 1, 0u) << file_text(out);
}

// Ending before the program does, the installer is reaped and its status
// kept; still running when the program stops, it runs on, not killed.
TEST(InstallerProcess, AWatchedInstallerIsReapedOrOutlivesTheProgram) {
  testing::TempDir dir;
  platform::linux_desktop::PosixProcesses processes;
  {
    host::Host host;
    std::promise<Result<int>> ended;
    auto started = start_sealed_program(processes, dir.path() / "setup", "#!/bin/sh\nexit 5\n", {});
    ASSERT_TRUE(started.has_value()) << started.error().text;
    watch_process(host, std::move(*started),
                  [&ended](Result<int> status) { ended.set_value(std::move(status)); });
    EXPECT_EQ(ended.get_future().get().value_or(-1), 5);
  }

  const auto pid_file = dir.path() / "pid";
  const auto go = dir.path() / "go";
  auto started = start_sealed_program(processes, dir.path() / "setup",
                                      "#!/bin/sh\necho $$ > \"" + pid_file.string() +
                                          ".tmp\"\nmv \"" + pid_file.string() + ".tmp\" \"" +
                                          pid_file.string() + "\"\nwhile [ ! -e \"" + go.string() +
                                          "\" ]; do sleep 0.01; done\nexit 7\n",
                                      {});
  ASSERT_TRUE(started.has_value()) << started.error().text;
  while (!fs::exists(pid_file)) std::this_thread::yield();
  const pid_t pid = std::stoi(file_text(pid_file));
  bool told = false;
  {
    host::Host host;
    watch_process(host, std::move(*started), [&told](Result<int>) { told = true; });
    host.stop_blocking_work();  // returns although the installer still runs
  }
  EXPECT_FALSE(told);
  EXPECT_EQ(::kill(pid, 0), 0) << "the installer was ended with the program";
  std::ofstream(go).put('1');
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(InstallerProcess, TheExitClosesEveryWindowOnTheUiThread) {
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  auto desktop = fakes.desktop();
  host::Host app;
  app.desktop = &desktop;
  const auto main = fakes.windows.open({.label = "main"});
  const auto browser = fakes.windows.open({.label = "browser"});
  request_application_exit(app);
  EXPECT_FALSE(main->destroyed()) << "not before the UI thread runs it";
  fakes.loop.drain();
  EXPECT_TRUE(main->destroyed());
  EXPECT_TRUE(browser->destroyed());
}

TEST(InstallerProcess, WithoutAnEventLoopTheRequestLeavesTheWayOutToTheProgram) {
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  auto desktop = fakes.desktop();
  host::Host app;
  app.desktop = &desktop;
  const auto main = fakes.windows.open({.label = "main"});
  fakes.loop.stop();
  // Called on a pool thread: ending the process from there would take the
  // program down under its other threads.
  request_application_exit(app);
  EXPECT_FALSE(main->destroyed());
}

}  // namespace
}  // namespace corvane::update
