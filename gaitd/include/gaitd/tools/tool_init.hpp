#pragma once
// `gaitd init`: enables torque and moves the robot to its home pose, then exits.
//
// On the Dynamixel bus the process drives the bus itself, so it first takes
// the instance lock of the socket: while a daemon holds it, ERROR "cannot
// claim robot IPC socket" {path, error "another gaitd owns this socket"} and
// status 1. With the lock it announces itself as the daemon does and runs
// the home action over `duration`, whose status it returns; the lock is
// released on return.
//
// On the native Feetech bus only the running daemon may drive the bus, so
// init neither takes its lock (which the daemon holds) nor writes its identity
// record (which is the daemon's): it asks the daemon through the service
// client's "robot.init" (no duration sent) and returns that call's status. A
// socket nobody serves is one failure line of the service client, status 1.
//
// Main thread, after the parameter file is loaded and the command line's
// overrides applied. Blocks for the home action, or the call's deadline.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>

#include "gaitd/startup/args.hpp"
#include "gaitd/tools/service_client.hpp"
#include "gaitd_params/params.hpp"
#include "zorl/clock.hpp"

namespace gaitd::tools {

// Moves to home over the duration on the bus of the parameters; 0 or 1.
using HomeAction = std::function<int(const gaitd_params::Params&, zorl::Duration)>;

// The command line's span on the clock; one too long for it is the longest
// the clock holds, never a wrapped-around one.
zorl::Duration home_duration(Milliseconds span);

// `out` and `err` take the service call's output on the native bus.
int init(const gaitd_params::Params& params, const std::filesystem::path& socket,
         Milliseconds duration, const HomeAction& home, std::ostream& out, std::ostream& err,
         std::chrono::milliseconds call_deadline = service_client::kDeadline);

}  // namespace gaitd::tools
