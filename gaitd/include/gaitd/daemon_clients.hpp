#pragma once
// The runs of gaitd that are not the daemon: the one-shot tools, the clients
// of a running daemon and `init`. Each returns the exit status when the
// command line asks for it, or nothing when the run goes on.
//
// The calls to the running daemon (enable-policy, disable-policy, relax) are
// served here, and init; the one-shot tools, bus-status and bus are not part of
// this build and fail with one line "<name> is not available in this build"
// on standard error and status 1.
//
// Main thread; blocking for at most the service call's deadline.
#include <optional>

#include "gaitd/args.hpp"
#include "gaitd_params/params.hpp"

namespace gaitd::clients {

// deployment-info, validate-policy: run before logging.
std::optional<int> run_tool(const Args& args);
// bus-status, bus, enable-policy, disable-policy, relax: no parameter file.
std::optional<int> run_client(const Args& args);
// init: after the parameter file and the command-line overrides. On a
// Dynamixel robot it takes the instance lock and homes the robot itself; on
// the native bus it asks the running daemon (robot.init).
std::optional<int> run_init(const Args& args, const gaitd_params::Params& params);

}  // namespace gaitd::clients
