// The full-screen monitor ended from outside: the terminal is given back
// before the process ends by the signal.
#include <gtest/gtest.h>
#include <testing/ending_signals.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/temp_folder.hpp>
#include <testing/tmux_pane.hpp>

#include <signal.h>

#include <string>

#include "monitor_panes.hpp"

namespace {

using monitor_panes::pane_command;
using monitor_panes::screen_args;
using testing::FakeDaemon;
using testing::TempFolder;
using testing::TmuxPane;

// The process sh runs in the pane: the one child of the pane's shell.
pid_t pane_child(const TmuxPane& pane) {
  const std::string shell = pane.query("#{pane_pid}");
  return static_cast<pid_t>(
      std::stol(testing::file_text("/proc/" + shell + "/task/" + shell + "/children")));
}

TEST(MonitorScreen, SignalsThatEndTheViewGiveTheTerminalBackFirst) {
  for (const testing::EndingSignal& c : testing::ending_signals) {
    TempFolder dir("monitor");
    FakeDaemon pad, tof, media;
    TmuxPane pane(dir.path(), pane_command(dir, screen_args(dir / "gaitd.sock", pad, tof, media)),
                  120, 40);
    ASSERT_TRUE(pane.wait_for("p, t and c toggle them")) << c.number << pane.capture();
    ASSERT_EQ(pane.query("#{alternate_on}"), "1");
    ASSERT_EQ(kill(pane_child(pane), c.number), 0);
    ASSERT_TRUE(pane.wait_for(std::string(c.exit) + "\nmode-restored"))
        << c.number << pane.capture();
    EXPECT_EQ(pane.query("#{alternate_on}"), "0") << c.number;
  }
}

}  // namespace
