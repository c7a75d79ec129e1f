#pragma once
// The full-screen monitor in a tmux pane, for the tests that drive it.
#include <testing/fake_daemon.hpp>
#include <testing/temp_folder.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace monitor_panes {

using testing::FakeDaemon;
using testing::TempFolder;

// gaitctl in a pane, its status printed when it ends, and whether the
// terminal's settings came back as they were ("mode-restored").
inline std::string pane_command(const TempFolder& dir, const std::vector<std::string>& args) {
  const std::string before = (dir / "stty-before").string(), after = (dir / "stty-after").string();
  std::string command = "stty -g > '" + before + "'; '" + GAITCTL_EXE + "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  return command + "; echo \"exit=$?\"; stty -g > '" + after + "'; if cmp -s '" + before + "' '" +
         after + "'; then echo mode-restored; else echo mode-left-changed; fi; exec cat";
}

inline std::vector<std::string> screen_args(const std::filesystem::path& robot,
                                            const FakeDaemon& pad, const FakeDaemon& tof,
                                            const FakeDaemon& media) {
  return {"--robot-socket",    robot.string(),        "--pad-socket",
          pad.path().string(), "--tof-socket",        tof.path().string(),
          "--media-socket",    media.path().string(), "monitor"};
}

}  // namespace monitor_panes
