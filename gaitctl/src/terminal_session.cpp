/*
 * Takes over the terminal for a full-screen session and gives it back. terminal_setup finds a
 * descriptor to read keys from, enters raw mode, arms the crash hook and then writes the
 * full-screen sequence; terminal_restore disarms the hook first and undoes the rest. A failed
 * open, raw mode or write in setup goes to fatal_fault, while restore gathers its failures and
 * carries on.
 */
#include "gaitctl/terminal_session.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "gaitctl/crash_hook.hpp"

namespace gaitctl {

std::unique_ptr<FullScreen> terminal_setup() {
  crash_hook::install();
  int input = STDIN_FILENO;
  bool owned = false;
  if (!isatty(input)) {
    input = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    owned = input >= 0;
    if (!owned)
      crash_hook::fatal_fault("failed to initialize terminal: no terminal to read keys from");
  }
  auto mode = terminal::RawMode::enter(input);
  if (!mode) crash_hook::fatal_fault("failed to initialize terminal: " + mode.error().text);
  auto session = std::make_unique<FullScreen>(input, owned, *mode, STDOUT_FILENO);
  // Armed before the full-screen write, so a fault there already finds the raw mode; the pointer
  // stays valid because the session lives on the heap.
  crash_hook::arm(&session->mode, STDOUT_FILENO);
  if (auto entered = terminal::write_all(STDOUT_FILENO, terminal::enter_full_screen); !entered)
    crash_hook::fatal_fault("failed to initialize terminal: " + entered.error().text);
  return session;
}

zorl::Result<void> FullScreen::draw(const std::function<void(terminal::Buffer& frame)>& paint) {
  if (crash_hook::take_resumed()) screen.redraw_whole();
  return screen.draw(paint);
}

void terminal_restore(FullScreen& session) {
  crash_hook::disarm();
  std::vector<zorl::Error> failures;
  if (auto left = session.mode.leave(); !left) failures.push_back(left.error());
  if (auto left = terminal::write_all(STDOUT_FILENO, terminal::leave_full_screen); !left)
    failures.push_back(left.error());
  std::fflush(stdout);
  // Reported once the alternate screen is gone, where the operator can read it.
  for (const zorl::Error& failure : failures)
    fmt::print(stderr, "Failed to restore terminal: {}\n", failure.text);
  if (session.owns_input) {
    ::close(session.input_fd);
    // A second call then closes nothing.
    session.owns_input = false;
  }
}

}  // namespace gaitctl
