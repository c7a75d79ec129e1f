#pragma once
// The workbench's managed state: at most one running service, the session
// the page last bound, and whether the main web view took the Basic
// authentication handler. Its three handles are shared so that a blocking
// task, the authentication handler and the window's clean-up can each hold
// a copy. Locks: `service` before `session`, and `session` only briefly; a
// holder that throws breaks a lock for good. `auth_ready` is a plain flag.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "corvane/guarded.hpp"
#include "corvane/host/settings.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::fabrisk {

// The account the page last bound (absent before the first start and after
// a stop) and the generation, which grows by one at every change of it.
struct Session {
  std::optional<std::string> account;
  std::uint64_t generation = 0;
};

// What a service port asks for: its Basic realm, and its role's password.
struct PortGrant {
  std::string realm;
  std::string password;
};

// The answer a start gives the page, and gives again on reuse.
struct SessionJson {
  std::string url;                      // the workbench page
  std::string account;                  // the account bound for the launch (may be empty)
  std::string generation;               // the workbench port's realm: names this service instance
  nlohmann::ordered_json json() const;  // members in the order above
};

// A started service. Dropping one without `stop_service` still ends its
// process (terminated and reaped), and then joins the reader of its output,
// which the end of the process's output ends.
struct RunningService {
  std::jthread reader;                            // first, so that it goes last
  std::unique_ptr<platform::ProcessInput> input;  // closing it asks the service to end
  std::unique_ptr<platform::Process> child;
  SessionJson session_json;
  std::map<std::uint16_t, PortGrant> ports;
  std::uint64_t generation = 0;  // the session generation it was started for
};

// How long the workbench waits: one of the program's settings.
using Limits = host::WorkbenchLimits;

struct Runtime {
  static constexpr std::string_view state_name = "fabrisk::Runtime";
  std::shared_ptr<Guarded<std::optional<RunningService>>> service =
      std::make_shared<Guarded<std::optional<RunningService>>>();
  std::shared_ptr<Guarded<Session>> session = std::make_shared<Guarded<Session>>();
  std::shared_ptr<std::atomic<bool>> auth_ready = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvane::fabrisk
