#pragma once
// The control thread's scheduling: SCHED_FIFO at a moderate priority, so the
// connection workers, the sound and every other service on the board's cores
// cannot delay a tick. It stays below the kernel's interrupt threads (50), so
// the serial port's interrupts still preempt the loop that waits on them.
//
// Where the process may not (no CAP_SYS_NICE or RLIMIT_RTPRIO, as in an
// unprivileged test run) it logs one info line under "gaitd" and the thread
// keeps the policy it had.
namespace gaitd::control {

inline constexpr int CONTROL_PRIORITY = 40;

// For the calling thread. True when it now runs under SCHED_FIFO.
bool ask_realtime_priority();

}  // namespace gaitd::control
