// The deny list on a private X server: a real terminal whose executable is
// replaced while it runs (as an upgrade does) stays unlisted and cannot be
// observed, under the path it was started from and under the one the
// kernel reports for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "child_process.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

struct DenyListE2e : ::testing::Test, LiveDesktop {
  void SetUp() override { open_live_desktop(); }

  // The top-level windows of process `pid` on the screen.
  std::vector<NativeWindow> windows_of(pid_t pid) {
    std::vector<NativeWindow> found;
    const auto windows = desktop->top_level_windows().value();
    for (const auto window : windows) {
      const auto facts = desktop->window_facts(window);
      if (facts && facts->visible && facts->pid == static_cast<std::uint32_t>(pid))
        found.push_back(window);
    }
    return found;
  }
};

TEST_F(DenyListE2e, ATerminalWhoseProgramWasReplacedWhileItRunsIsNeitherListedNorObserved) {
  testing::TempDir folder;
  const fs::path terminal = folder.path() / "xterm";
  fs::copy_file("/usr/bin/xterm", terminal);
  Child running({terminal.string(), "-geometry", "80x24+100+100"});
  ASSERT_GT(running.pid(), 0);
  ASSERT_TRUE(run_until(*app, [&] { return !windows_of(running.pid()).empty(); }));

  // The upgrade: a new file put in the old one's place.
  const fs::path next = folder.path() / "xterm.new";
  fs::copy_file("/usr/bin/xterm", next);
  fs::rename(next, terminal);
  const std::string reported = fs::read_symlink("/proc/" + std::to_string(running.pid()) + "/exe");
  ASSERT_EQ(reported, terminal.string() + " (deleted)");

  const auto shown = windows_of(running.pid());
  ASSERT_FALSE(shown.empty());
  for (const auto window : shown)
    EXPECT_EQ(computer::native::read_window(*desktop, window), std::nullopt);
  const auto listed = computer::native::visible_app_windows(*desktop).value();
  for (const auto& entry : listed)
    EXPECT_NE(entry.pid, static_cast<std::uint32_t>(running.pid())) << entry.app_id;
  const auto apps = computer::running_apps(*desktop).value();
  for (const auto& app : apps)
    EXPECT_FALSE(app.app_id.starts_with(computer::app_id_of(terminal.string()))) << app.app_id;

  computer::ComputerState state;
  for (const auto& path : {terminal.string(), reported}) {
    const auto app_id = computer::app_id_of(path);
    ASSERT_TRUE(computer::enable(state, {app_id}));
    (void)state.core.with([](computer::ControlRecord& record) { record.connected = true; });
    computer::ObservationCache cache;
    const auto observed = computer::native::observe_window(
        cache, *desktop, state,
        {app_id, "task-1", "session-1", state.connection_generation.load()});
    ASSERT_FALSE(observed) << path;
    EXPECT_EQ(observed.error().text, "所选应用已关闭或权限不可用") << path;
    EXPECT_FALSE(cache.snapshot) << path;
  }
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
