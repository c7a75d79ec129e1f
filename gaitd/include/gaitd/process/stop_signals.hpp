#pragma once
// SIGTERM and SIGINT held back during the start-up: blocked from the first
// line of `main`, before any thread exists (threads inherit the mask), and
// let through on the main thread once the daemon listens for them, so that a
// signal at any moment of the start-up gets the orderly stop. A run that is
// not the daemon (a tool, a client, `init`) lets them through before it
// starts, and a held signal then takes its default action.
//
// Main thread only; neither call can fail with the two fixed signals.

namespace gaitd::stop_signals {

void hold();
void release();

}  // namespace gaitd::stop_signals
