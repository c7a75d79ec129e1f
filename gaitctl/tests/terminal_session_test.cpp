#include <gtest/gtest.h>
#include <testing/ending_signals.hpp>
#include <testing/temp_folder.hpp>
#include <testing/tmux_pane.hpp>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using testing::TempFolder;
using testing::TmuxPane;

// The probe run from sh in a pane, with the terminal's settings noted before
// and after, so a mode left raw shows as a difference; sh, unlike an
// interactive shell, puts nothing back itself.
std::string probe_script(const TempFolder& dir, const std::string& mode) {
  std::string folder = dir.path().string();
  return "stty -g > '" + folder + "/before'; '" + TERMINAL_PROBE + "' " + mode +
         "; echo \"exit=$?\"; stty -g > '" + folder + "/after'; if cmp -s '" + folder +
         "/before' '" + folder +
         "/after'; then echo mode-restored; else echo mode-left-changed; fi; exec cat";
}

std::string frame_bytes(const TempFolder& dir) {
  std::string text = testing::file_text(dir / "bytes");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Waits, without a timing check, until `done` holds; false after a generous guard.
template <class Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(TerminalSession, FullScreenUntilQuitThenThePrimaryScreenInCookedMode) {
  TempFolder dir("gaitctl");
  TmuxPane pane(dir.path(), probe_script(dir, "show '" + (dir / "bytes").string() + "'"), 120, 40);
  ASSERT_TRUE(pane.wait_for("size 120x40")) << pane.capture();
  EXPECT_EQ(pane.query("#{alternate_on}"), "1");
  std::string screen = pane.capture();
  EXPECT_NE(screen.find("┌ monitor ─"), std::string::npos) << screen;
  EXPECT_NE(screen.find("the pad, tof and camera blocks still work — p, t and c toggle them"),
            std::string::npos);
  // Widths count columns: the wide characters leave the border in place.
  EXPECT_NE(screen.find("│宽字符 wide"), std::string::npos) << screen;

  // Identical frames send nothing, so the screen stays as it is.
  ASSERT_TRUE(eventually([&] { return frame_bytes(dir) == "0"; })) << frame_bytes(dir);
  std::string coloured = pane.capture(true);
  EXPECT_NE(coloured.find("38;2;200;40;40"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("48;2;10;20;30"), std::string::npos);
  EXPECT_NE(coloured.find("48;5;196"), std::string::npos);
  EXPECT_NE(coloured.find("48;5;33"), std::string::npos);
  EXPECT_EQ(pane.capture(true), coloured);

  pane.resize(100, 30);
  ASSERT_TRUE(pane.wait_for("size 100x30")) << pane.capture();
  ASSERT_TRUE(eventually([&] { return frame_bytes(dir) == "0"; }));
  std::string resized = pane.capture();
  EXPECT_NE(resized.find("┐\n"), std::string::npos);
  EXPECT_NE(resized.find(" q quits ┘"), std::string::npos) << resized;

  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("mode-restored")) << pane.capture();
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
  std::string after = pane.capture();
  EXPECT_NE(after.find("probe done\nexit=0\n"), std::string::npos) << after;
  // The shell's own cat echoes what is typed: the terminal is cooked again.
  pane.send_keys({"typed back", "Enter"});
  ASSERT_TRUE(pane.wait_for("typed back\ntyped back")) << pane.capture();
}

TEST(TerminalSession, CtrlCAndEscQuitCleanlyAsKeys) {
  for (std::string key : {"C-c", "Escape"}) {
    TempFolder dir("gaitctl");
    TmuxPane pane(dir.path(), probe_script(dir, "show '" + (dir / "bytes").string() + "'"), 80, 24);
    ASSERT_TRUE(pane.wait_for("size 80x24")) << key;
    pane.send_keys({key});
    ASSERT_TRUE(pane.wait_for("mode-restored")) << key << pane.capture();
    EXPECT_NE(pane.capture().find("probe done\nexit=0"), std::string::npos) << key;
  }
}

TEST(TerminalSession, AnInternalFaultGivesTheTerminalBackBeforeItsReport) {
  struct Case {
    std::string mode;
    std::string report;
  };
  const Case cases[] = {
      {"throw", "what():  forced fault"},
      {"fault", "gaitctl: internal fault: forced fault"},
      // The previous handler (the default, or a sanitizer's) reports the signal.
      {"segv", "exit="},
  };
  for (const Case& c : cases) {
    TempFolder dir("gaitctl");
    TmuxPane pane(dir.path(), probe_script(dir, c.mode), 80, 24);
    ASSERT_TRUE(pane.wait_for("mode-")) << c.mode << pane.capture();
    std::string screen = pane.capture();
    // Written on the alternate screen, the report would have vanished with it.
    EXPECT_NE(screen.find(c.report), std::string::npos) << c.mode << screen;
    EXPECT_NE(screen.find("mode-restored"), std::string::npos) << c.mode << screen;
    EXPECT_EQ(pane.query("#{alternate_on}"), "0") << c.mode;
    EXPECT_EQ(screen.find("size 80x24"), std::string::npos) << c.mode << screen;
  }
}

pid_t probe_pid(const TempFolder& dir) {
  return static_cast<pid_t>(std::stol(testing::file_text(dir / "bytes.pid")));
}

TEST(TerminalSession, SignalsThatEndTheViewGiveTheTerminalBackFirst) {
  for (const testing::EndingSignal& c : testing::ending_signals) {
    TempFolder dir("gaitctl");
    TmuxPane pane(dir.path(), probe_script(dir, "show '" + (dir / "bytes").string() + "'"), 80, 24);
    ASSERT_TRUE(pane.wait_for("size 80x24")) << c.number;
    ASSERT_EQ(pane.query("#{alternate_on}"), "1");
    ASSERT_EQ(kill(probe_pid(dir), c.number), 0);
    ASSERT_TRUE(pane.wait_for("mode-")) << c.number << pane.capture();
    std::string screen = pane.capture();
    EXPECT_NE(screen.find(std::string(c.exit) + "\nmode-restored"), std::string::npos)
        << c.number << screen;
    EXPECT_EQ(pane.query("#{alternate_on}"), "0") << c.number;
  }
}

// A stop from outside gives the terminal back to the shell; when the shell
// brings the view to the foreground again it is raw and full-screen again,
// drawn whole.
TEST(TerminalSession, AStoppedViewGivesTheTerminalBackAndTakesItAgainWhenContinued) {
  TempFolder dir("gaitctl");
  std::string folder = dir.path().string();
  // Job control, so the view is a job of its own that the shell can stop and resume.
  std::string script = "set -m; stty -g > '" + folder + "/before'; '" + TERMINAL_PROBE +
                       "' show '" + folder + "/bytes'; echo \"stopped=$?\"; stty -g > '" + folder +
                       "/stopped'; cmp -s '" + folder + "/before' '" + folder +
                       "/stopped' && echo stopped-cooked; read go; fg; echo \"exit=$?\"; " +
                       "stty -g > '" + folder + "/after'; cmp -s '" + folder + "/before' '" +
                       folder + "/after' && echo after-cooked; exec cat";
  TmuxPane pane(dir.path(), script, 80, 24);
  ASSERT_TRUE(pane.wait_for("size 80x24")) << pane.capture();
  ASSERT_EQ(pane.query("#{alternate_on}"), "1");

  ASSERT_EQ(kill(probe_pid(dir), SIGTSTP), 0);
  ASSERT_TRUE(pane.wait_for("stopped=148\nstopped-cooked")) << pane.capture();
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");

  pane.send_keys({"go", "Enter"});
  ASSERT_TRUE(pane.wait_for("size 80x24")) << pane.capture();
  EXPECT_EQ(pane.query("#{alternate_on}"), "1");
  EXPECT_NE(pane.capture().find("┌ monitor ─"), std::string::npos) << pane.capture();
  // One key, no Enter: it arrives only in raw mode.
  pane.send_keys({"q"});
  ASSERT_TRUE(pane.wait_for("exit=0\nafter-cooked")) << pane.capture();
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
}

TEST(TerminalSession, AStepOfTheRestoreThatFailsIsReportedAndTheRestStillRuns) {
  TempFolder dir("gaitctl");
  TmuxPane pane(dir.path(), probe_script(dir, "lose-input"), 80, 24);
  ASSERT_TRUE(pane.wait_for("exit=")) << pane.capture();
  std::string screen = pane.capture();
  EXPECT_NE(screen.find("Failed to restore terminal: cannot leave raw mode: "), std::string::npos)
      << screen;
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
}

}  // namespace
