/*
 * Starts an Xvfb server for GUI tests and points DISPLAY at it. The server picks a display number
 * itself and reports it through a pipe; start() waits for that line before it changes the
 * environment and hands the process to the returned object, whose destructor stops and reaps it.
 */
#include "corvane/testing/virtual_display.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

extern char** environ;

namespace corvane::testing {

Result<VirtualDisplay> VirtualDisplay::start(int width, int height) {
  int pipe_fds[2];
  // A plain pipe without close-on-exec, because Xvfb must inherit the write end under the number
  // passed after -displayfd.
  if (pipe(pipe_fds) != 0) return corvane::fail("no pipe");
  const std::string fd = std::to_string(pipe_fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp",
                                   "-noreset"};
  std::vector<char*> argv;
  // These point into args, which must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t server = -1;
  const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Otherwise the parent's own copy would keep the pipe open, and a server that dies early would
  // show no end of file.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return corvane::fail("cannot start Xvfb");
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  char c;
  while (poll(&ready, 1, 60'000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(pipe_fds[0]);
  if (number.empty()) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return corvane::fail("Xvfb did not start");
  }
  const std::string name = ":" + number;
  setenv("DISPLAY", name.c_str(), 1);
  // Toolkits that prefer Wayland would otherwise miss this display.
  unsetenv("WAYLAND_DISPLAY");
  return VirtualDisplay(server, name);
}

VirtualDisplay::VirtualDisplay(VirtualDisplay&& other) noexcept
    : server_(std::exchange(other.server_, -1)), name_(std::move(other.name_)) {}

VirtualDisplay::~VirtualDisplay() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
}

}  // namespace corvane::testing
