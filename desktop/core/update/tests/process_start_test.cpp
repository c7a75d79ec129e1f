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

TEST(InstallerProcess, StartsTheProgramWithItsArgumentsAsGivenAndNoShell) {
  testing::TempDir dir;
  const auto script = dir.path() / "Pelicorn Setup.exe";
  const auto out = dir.path() / "arguments";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                        << out.string() << ".tmp\"\nmv \"" << out.string() << ".tmp\" \""
                        << out.string() << "\"\n";
  fs::permissions(script, fs::perms::owner_all);
  const auto switches = installer_switches(getpid());
  auto with_shell_words = switches;
  with_shell_words.push_back("$HOME; echo no");
  ASSERT_TRUE(start_detached_process(script, with_shell_words).has_value());
  // The start does not wait; the script tells when it has run.
  for (int i = 0; i < 2000 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(file_text(out), script.string() + "\n/S\n/UPDATE\n/R\n/WAITPID=" +
                                std::to_string(getpid()) + "\n$HOME; echo no\n");

  const auto missing = start_detached_process(dir.path() / "absent.exe", switches);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "No such file or directory");
  std::ofstream(dir.path() / "plain.exe") << "MZ";
  fs::permissions(dir.path() / "plain.exe", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(start_detached_process(dir.path() / "plain.exe", switches).error().text,
            "Permission denied");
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
