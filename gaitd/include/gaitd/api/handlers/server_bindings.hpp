#pragma once
// The gamepad binding calls: pad.bindings and pad.bind, and the list of
// skills a button (or robot.do) may name.
//
// The [pad] section of the parameter file is the only state they touch: the
// listing reads it afresh on every call, and a bind writes it and tells the
// loop nothing. Both read the file, and pad.bind writes it under the writers'
// lock, which it waits for without limit: run them on the file worker
// (server_file_worker.hpp). Failures are refusal replies, never JSON-RPC
// errors.
#include <json/value.hpp>
#include <rpc/robot_params.hpp>

#include <string>
#include <vector>

#include "gaitd/api/server_replies.hpp"
#include "gaitd_params/pad.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {

class SharedState;

namespace bindings {

// One {button, error?, overridden, skill} per button in the order a, x, lb,
// rb, dpad_down; error names a bound skill that is not in `bindable`.
json::Array pad_binding_rows(const gaitd_params::PadParams& current,
                             const gaitd_params::PadParams& defaults,
                             const std::vector<std::string>& bindable);

// {bindings}: the file's, or the defaults when the file does not read.
json::Value pad_bindings(const SharedState& shared);

IntentResult pad_bind(const SharedState& shared, const rpc::PadBindParams& params);

}  // namespace bindings

}  // namespace gaitd
