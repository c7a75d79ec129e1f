#pragma once
// The guard of the full-screen views: the terminal is given back (primary
// screen, cursor, cooked mode) on every ending that is not the normal one.
//
// - An internal fault (an uncaught exception, or SIGSEGV, SIGBUS, SIGFPE,
//   SIGILL, SIGABRT): the terminal first, then the previous handler writes its
//   report, so the report lands where the operator can read it.
// - SIGTERM, SIGHUP, SIGQUIT: the terminal, then the signal again with the
//   action it had before, so the process ends as the sender meant.
// - SIGTSTP: the terminal, then the process stops; SIGCONT takes raw mode and
//   full screen again, and the next frame is drawn whole (`take_resumed`).
// A signal that was ignored when the hook was installed stays ignored.
//
// The handlers are installed once per process and stay; `arm` names the
// terminal to give back, `disarm` says it was given back normally. Arming
// and disarming are atomic; the handlers use signal-safe calls only.
#include <string_view>

#include <terminal/tty.hpp>

namespace gaitctl::crash_hook {

void install();
// `mode` must outlive the arming; `output` is where the screen is drawn.
void arm(const terminal::RawMode* mode, int output);
void disarm();

// Whether the terminal was taken again after a stop since the last call.
bool take_resumed();

// An internal fault with a reason: the terminal back first, then
// "gaitctl: internal fault: {message}" on standard error, then abort.
[[noreturn]] void fatal_fault(std::string_view message);

}  // namespace gaitctl::crash_hook
