#include "corvane/update/process_start.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/shell/startup.hpp"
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
  const auto program = dir.path() / "Pelicorn Setup.exe";
  const auto out = dir.path() / "arguments";
  const std::string script =
      "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.string() +
      ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n";
  const auto switches = installer_switches(getpid());
  auto with_shell_words = switches;
  with_shell_words.push_back("$HOME; echo no");
  ASSERT_TRUE(start_detached_process(program, script, with_shell_words).has_value());
  EXPECT_FALSE(fs::exists(program));
  // The start does not wait; the script tells when it has run.
  for (int i = 0; i < 2000 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto lines = file_text(out);
  EXPECT_TRUE(lines.starts_with("/proc/self/fd/")) << lines;
  EXPECT_TRUE(lines.ends_with("\n/S\n/UPDATE\n/R\n/WAITPID=" + std::to_string(getpid()) +
                              "\n$HOME; echo no\n"))
      << lines;

  for (const std::string_view not_a_program : {"MZ", ""})
    EXPECT_EQ(start_detached_process(program, not_a_program, switches).error().text,
              "Exec format error");
}

TEST(InstallerProcess, TheExitClosesEveryWindowOnTheUiThread) {
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  auto desktop = fakes.desktop();
  shell::Application app;
  app.desktop = &desktop;
  const auto main = fakes.windows.open({.label = "main"});
  const auto browser = fakes.windows.open({.label = "browser"});
  request_application_exit(app);
  EXPECT_FALSE(main->destroyed()) << "not before the UI thread runs it";
  fakes.loop.drain();
  EXPECT_TRUE(main->destroyed());
  EXPECT_TRUE(browser->destroyed());
}

TEST(InstallerProcess, WithoutAnEventLoopTheProcessEndsWithStatusZero) {
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  auto desktop = fakes.desktop();
  shell::Application app;
  app.desktop = &desktop;
  fakes.loop.stop();
  EXPECT_EXIT(request_application_exit(app), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::update
