#pragma once
// The gaitd process from start to exit: what kind of run this is (a one-shot
// tool, a client of the running daemon, `init`, or the daemon), and for the
// daemon the start-up steps, the three waits that race (serving, SIGTERM or
// SIGINT, the control thread's end) and the stop.
//
// Exit status: 0 after SIGTERM/SIGINT, help and version, and a client that
// succeeded; 1 when a start-up step fails, the control thread ends by itself
// (so the service manager restarts the daemon) or a client fails; 2 for a
// command line that does not parse.
//
// Threads: the calling thread runs the start-up, the accept loop and the
// waits; each connection is served whole by one of the workers (one
// single-threaded loop per processor); the body runs on the "control"
// thread. Signals reach the runtime's signal handling;
// no code runs in a signal handler.
#include <functional>

#include "gaitd/loop/control_thread.hpp"
#include "gaitd/process/daemon_power.hpp"

namespace gaitd {

// What a test replaces; the defaults are the real actions.
struct DaemonSeams {
  // Handed to the control loop for the power-off request.
  std::function<void()> power_off = power::poweroff;
  // The body of the "control" thread.
  std::function<void(control::ThreadStart)> control_body = control::thread_main;
};

// The whole process. `argv[0]` is the program name.
int main(int argc, const char* const* argv, const DaemonSeams& seams = {});

}  // namespace gaitd
