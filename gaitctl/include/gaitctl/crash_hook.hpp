#pragma once
// The crash hook of the full-screen views: when the program stops on an
// internal fault (an uncaught exception, or SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT), the terminal is given back first (primary screen, cursor,
// cooked mode) and only then does the previous handler write its report, so
// the report lands where the operator can read it.
//
// The handlers are installed once per process and stay; `arm` names the
// terminal to give back, `disarm` says it was given back normally. Arming
// and disarming are atomic; the handlers use signal-safe calls only.
#include <string_view>

#include <terminal/tty.hpp>

namespace gaitctl::crash_hook {

void install();
// `mode` must outlive the arming.
void arm(const terminal::RawMode* mode);
void disarm();

// An internal fault with a reason: the terminal back first, then
// "gaitctl: internal fault: {message}" on standard error, then abort.
[[noreturn]] void fatal_fault(std::string_view message);

}  // namespace gaitctl::crash_hook
