#pragma once
// `handle_call`: one JSON-RPC call (a request with an id) whose method the
// connection server has already read from the method table and does not
// answer itself.
//
// In read-only mode every method but hello, robot.safeToRestart,
// robot.health, robot.modelApi and robot.remoteSessionActive is refused with
// -32600 and `kReadOnlyMessage`. Methods this daemon does not serve, and
// those whose handlers are not part of this build, answer -32601
// "<name> is not served by gaitd". Refusals of served methods are results
// (`accepted` false), never errors.
//
// Runs to its end without suspending, on the caller's thread; reads the
// shared state's cells without locking and writes only `Intents` and, for the
// slot, skill and binding calls, the parameter file. Those may block on the
// file's lock: the connection server runs them on the file worker
// (server_file_worker.hpp).
#include <rpc/envelope.hpp>
#include <rpc/method.hpp>

#include <string_view>

namespace gaitd {

class SharedState;
class Intents;

inline constexpr std::string_view kReadOnlyMessage =
    "gaitd is read-only: motor commands are disabled; uncalibrated telemetry is available via "
    "robot.busStatus";

rpc::Response handle_call(SharedState& shared, Intents& intents, const rpc::Id& id,
                          const rpc::Method& method);

// -32601 "<name> is not served by gaitd".
rpc::Response not_served(const rpc::Id& id, const rpc::Method& method);

}  // namespace gaitd
