#pragma once
// The terminal in full-screen mode, shared by the monitor and the configure
// editor.
//
// `terminal_setup` installs the crash hook, switches the terminal to raw
// mode, enters the alternate screen and makes the drawing surface on
// standard output, with key events from standard input (or /dev/tty when
// standard input is not the terminal). It cannot fail softly: a terminal
// that cannot be set up is an internal fault "failed to initialize
// terminal", reported after the terminal is given back.
//
// `FullScreen::draw` draws a frame; after the program was stopped and
// continued (the crash hook gave the terminal back meanwhile) it is sent
// whole.
//
// `terminal_restore` leaves raw mode and the alternate screen and flushes;
// a step that fails prints "Failed to restore terminal: {}" on standard
// error and the rest still runs.
//
// Both run on the screen thread, which owns the session.
#include <functional>
#include <memory>

#include <terminal/events.hpp>
#include <terminal/screen.hpp>
#include <terminal/tty.hpp>

namespace gaitctl {

struct FullScreen {
  int input_fd = -1;
  bool owns_input = false;  // /dev/tty was opened for it
  terminal::RawMode mode;
  terminal::Screen screen;
  terminal::EventReader events;

  FullScreen(int input, bool owned, terminal::RawMode raw, int output)
      : input_fd(input), owns_input(owned), mode(raw), screen(output), events(input) {}

  zorl::Result<void> draw(const std::function<void(terminal::Buffer& frame)>& paint);
};

std::unique_ptr<FullScreen> terminal_setup();
void terminal_restore(FullScreen& session);

}  // namespace gaitctl
