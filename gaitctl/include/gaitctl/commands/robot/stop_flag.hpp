#pragma once
// The process-wide stop flag of the live commands (chorale, theremin): Ctrl-C
// sets it, their loops look at it between the lines they read. Only those
// loops install the handler, and only once their start was accepted; every
// other command keeps the default SIGINT action, so Ctrl-C ends it at once.
//
// One writer (the signal handler), readers that only poll; the flag is never
// reset.

namespace gaitctl::cli {

// The SIGINT handler: sets the flag and does nothing else.
void on_sigint(int signal_number);

// Installs `on_sigint` for SIGINT; interrupted reads are resumed.
void install_sigint_handler();

bool stop_requested();

}  // namespace gaitctl::cli
