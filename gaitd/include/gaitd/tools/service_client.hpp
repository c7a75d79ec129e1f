#pragma once
// The one-shot JSON-RPC call of the client subcommands that ask the running
// daemon to act (enable-policy, disable-policy, relax, init on the native
// bus): connect to its socket, send one request with id 1, read one reply
// line, print the result, return the exit status.
//
// Success (0): the reply's result printed as pretty JSON on `out`. Failure
// (1): one line "gaitd service request failed: <diagnostic>" on `err`; the
// diagnostic tells a timeout from the other failures ("cannot connect: ...",
// "service closed socket", the JSON reader's message, the error member as
// compact JSON, "missing result", "service refused request" after the result
// has been printed). Nothing is retried.
//
// Blocking: the whole exchange runs against one deadline (5 s unless given),
// so a silent daemon costs at most that; a missing socket fails at once. One
// connection per call, closed at the end; nothing shared; any thread.
#include <json/value.hpp>

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace gaitd::service_client {

inline constexpr std::chrono::milliseconds kDeadline{5000};

struct ServiceCall {
  std::filesystem::path socket;  // the --socket value
  std::string method;
  json::Value params;  // written unchanged

  bool operator==(const ServiceCall&) const = default;
};

// The calls of the client subcommands.
ServiceCall enable_policy(std::filesystem::path socket);   // robot.enable {"on": true}
ServiceCall disable_policy(std::filesystem::path socket);  // robot.enable {"on": false}
ServiceCall relax(std::filesystem::path socket);           // robot.relax {}
ServiceCall init(std::filesystem::path socket);            // robot.init {}

// The request as written: {"id":1,"jsonrpc":"2.0","method":...,"params":...} and "\n".
std::string request_line(const ServiceCall& call);

int call(const ServiceCall& call);  // on stdout and stderr, within kDeadline
int call(const ServiceCall& call, std::ostream& out, std::ostream& err,
         std::chrono::milliseconds deadline = kDeadline);

}  // namespace gaitd::service_client
