#pragma once
// The answers of the status and model queries: they read the shared state
// and change nothing. Each gives the result value of its reply (members in
// name order once written). Any thread; no locks.
#include <json/value.hpp>
#include <rpc/release.hpp>

#include <cstdint>
#include <string>

namespace gaitd {

class SharedState;

inline constexpr std::uint32_t kApiVersion = rpc::kApiVersion;
inline constexpr std::string_view kDaemonVersion = rpc::kRelease;
inline constexpr std::uint32_t kModelApi = 2;

namespace queries {

// {"api_version":40,"daemon_version":"0.15.1","revision":null}
json::Value hello();
// The same written as JSON text, once for the daemon's life.
const std::string& hello_text();
// {"reason":"forced busy by --busy","safe":false}, {"reason":"the robot is
// walking","safe":false} or {"safe":true}.
json::Value safe_to_restart(const SharedState& shared);
// {"model_api":2}
json::Value model_api();
// {"active":false}
json::Value remote_session_active();
// {"mode":"walk"}, or {"mode":"roller","roller_action":"crouch"|"spin"}.
json::Value mode(const SharedState& shared);
// The first reply of robot.subscribe: accepted, the configured slots' model
// descriptions and skills, and why the robot holds its pose, if it does.
json::Value subscribe(const SharedState& shared);

}  // namespace queries

}  // namespace gaitd
