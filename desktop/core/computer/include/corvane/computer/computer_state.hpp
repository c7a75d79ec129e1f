#pragma once
// Computer control's one shared state, created once at start-up and shared
// by the command, the relay connection, the worker and the overlay.
//
// Locks and their order: `app_handle`, then `core`, then `computer_id`;
// `core`, then `connection`, then `journal`. A journal's own lock is never
// taken with `core` held. Every lock is held for short reads and changes
// only. The generations and flags are atomics so that the worker and the
// input guards can test them without a lock; `connection_generation`
// changes only in `disable` and `control_generation` only in
// `stop_with_message`, both with `core` held (lifecycle.hpp).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvane/cancel_signal.hpp"
#include "corvane/computer/outbox.hpp"
#include "corvane/guarded.hpp"
#include "corvane/hex.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/platform/event_loop.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::computer {

// "windows-" and 32 lower-case hex digits: the id's one form, and the
// stand-in until set-up has read or written the stored one. Fails when the
// system's generator does.
inline Result<std::string> provisional_computer_id() {
  return prefixed_random_hex_128("windows-");
}

// What one enablement has seen; replaced by empty tables on every "enable".
struct SessionTables {
  std::deque<std::string> response_order;  // arrival order of `cached_responses`
  std::unordered_map<std::string, nlohmann::json> cached_responses;  // first frame per request id
  std::unordered_set<std::string> seen_requests;                     // ids accepted for execution
  std::unordered_set<std::string> used_grants;
  std::unordered_set<std::string> stopped_tasks;
};

// The data behind the core lock.
struct ControlRecord {
  std::vector<std::string> allowed_apps;
  SessionTables tables;
  std::optional<std::string> current_task_id;
  std::optional<std::string> current_session_id;
  std::optional<std::string> last_message;  // why control last stopped; the status's "error"
  std::unordered_map<std::string, std::string> task_sessions;  // task id -> its latest session
  bool enabled = false;
  bool connected = false;
};

// What set-up hands computer control of the application: the way to every
// window (which belong to the UI thread) and the program's folders.
struct AppHandle {
  platform::Windows* windows = nullptr;
  platform::EventLoop* loop = nullptr;
  const platform::KnownFolders* folders = nullptr;
};

// An open journal, shared by everyone who writes into it, behind its own lock.
using Journal = Guarded<outbox::Outbox>;
using SharedJournal = std::shared_ptr<Journal>;

// One relay connection attempt as the state holds it.
struct ConnectionHandle {
  CancelWriter stop;  // the connection task watches it
  SharedJournal journal;
  std::uint64_t generation = 0;  // the `connection_generation` it was started for
};

struct ComputerState {
  static constexpr std::string_view state_name = "ComputerState";

  Guarded<ControlRecord> core;
  // Empty (and never saved) when the generator failed at start.
  Guarded<std::string> computer_id{provisional_computer_id().value_or(std::string())};
  Guarded<std::optional<AppHandle>> app_handle;           // no state event before it is set
  Guarded<SharedJournal> journal;                         // the connected pair's; empty when none
  Guarded<std::shared_ptr<ConnectionHandle>> connection;  // the current one; empty when none
  // Journals opened by "connect", by account id, one NUL and device id; kept for the run.
  Guarded<std::map<std::string, SharedJournal>> journals;

  std::atomic<std::uint64_t> control_generation{0};     // grows with every stop of control
  std::atomic<std::uint64_t> connection_generation{0};  // grows with every disconnect and disable
  std::atomic<bool> active{false};          // an observation or action began since the last stop
  std::atomic<bool> dispatching{false};     // an action's input is being sent
  std::atomic<bool> taken_over{false};      // the person took over with real input
  std::atomic<bool> takeover_ready{false};  // the overlay's take-over guard is running
  std::atomic<bool> identity_saved{false};

  // Whether the input desktop is the normal user's; fills both permissions
  // of the status. Set at start-up, before any other thread uses the state;
  // until a check is given, nothing is claimed.
  std::function<bool()> input_desktop_is_default = [] { return false; };
};

}  // namespace corvane::computer
