#pragma once
// The rules of the daemon's start-up that decide from the command line and
// the loaded parameters what this run becomes. Pure; any thread.
#include <optional>

#include "gaitd/startup/args.hpp"
#include "gaitd_params/params.hpp"
#include "json/value.hpp"
#include "zorl/error.hpp"

namespace gaitd::startup {

inline constexpr const char* READ_ONLY_RULE_TEXT =
    "--read-only/--commissioning requires bus.protocol=feetech and no subcommand";
inline constexpr const char* SOCKET_MODE_TEXT = "660";
inline constexpr int MODEL_API = 2;

// The command line's overrides, in order: `--port` replaces `bus.port`;
// `--no-policy` switches the policy off; `--read-only` and `--commissioning`
// need `bus.protocol` = feetech and no subcommand (READ_ONLY_RULE_TEXT
// otherwise, `params` then partly changed) and switch policy and audio off.
zorl::Result<void> apply_overrides(const Args& args, gaitd_params::Params& params);

// The native bus report stored before the control thread starts: only for
// the Feetech servo bus (no `--fake`, `--sim` or `--read-only`), phase
// "configuring_bus" on the port in use.
std::optional<json::Value> first_bus_report(const Args& args, const gaitd_params::Params& params);

}  // namespace gaitd::startup
