#pragma once
// The runs of gaitd that are not the daemon: the one-shot tools, the clients
// of a running daemon and `init`. Each returns the exit status when the
// command line asks for it, or nothing when the run goes on. Output goes to
// standard output and standard error.
//
// Main thread; blocking for at most the client's deadline (or the home action).
#include <optional>

#include "gaitd/startup/args.hpp"
#include "gaitd_params/params.hpp"

namespace gaitd::clients {

// deployment-info, validate-policy: run before logging.
std::optional<int> run_tool(const Args& args);
// bus-status, bus, enable-policy, disable-policy, relax: no parameter file.
std::optional<int> run_client(const Args& args);
// init: after the parameter file and the command-line overrides.
std::optional<int> run_init(const Args& args, const gaitd_params::Params& params);

}  // namespace gaitd::clients
