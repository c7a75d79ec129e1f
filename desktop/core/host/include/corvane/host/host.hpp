#pragma once
// What a subsystem gets of the running program: command registration on the
// bridge, the managed states, the desktop facilities, the settings record,
// the pool for blocking work and the UI thread, and the program's shared
// announcements. The shell fills it and assembles the subsystems over it;
// nothing here knows a subsystem.
//
// The thread rule. The UI thread (the event loop's, where every command
// handler, window event and `run_on_ui` work runs) only checks arguments,
// reads and writes the managed states under their short locks, touches
// windows and widgets, and answers or hands over. File and disk work
// (reading, writing, flushing, listing), decoding (images, archives, large
// JSON), starting and waiting for processes and every network exchange go
// to the pool through `spawn_blocking`. Nothing runs detached. On the way
// out (`stop`), first every long-lived thread of `start_thread` is woken
// through its owner's wake and joined, then the pool takes no more work,
// drops what waits in its queue unrun and joins its threads once the running
// tasks end. A task still running after the grace is the one thing left
// behind: its name goes to standard error and the process ends there, so
// that no destructor runs under it.
//
// A task handed to `spawn_blocking` while a command registered with
// `add_command` runs (and any task that task hands on) belongs to that
// call: if it throws, the call is rejected with the failure text the
// command was registered with, and the program goes on.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/host/blocking_pool.hpp"
#include "corvane/host/owned_threads.hpp"
#include "corvane/host/settings.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/managed_states.hpp"

namespace corvane::host {

// The deep-link scheme the program registers; sign-in comes back through it.
inline constexpr const char* deep_link_scheme = "com.harrowin.app";

// What the program tells about itself from its configuration.
struct ProgramFacts {
  std::string identifier = "com.harrowin.corvane";
  std::string version = "1.5.5";
};

// "The account changed": sign-in and sign-out announce the account now
// signed in (its user id, nothing when none); whoever keeps something bound
// to the account listens. Listeners are added before the loop starts and
// called in the order they were added, on the announcer's thread.
class AccountChanges {
 public:
  using Listener = std::function<void(const std::optional<std::string>& user_uuid)>;
  void listen(Listener listener) { listeners_.push_back(std::move(listener)); }
  void announce(const std::optional<std::string>& user_uuid) const {
    for (const auto& listener : listeners_) listener(user_uuid);
  }

 private:
  std::vector<Listener> listeners_;
};

// The folder that holds the running executable, and the executable itself.
Result<std::filesystem::path> executable_dir();
Result<std::filesystem::path> executable_path();

class Host;

// Registers commands that share one failure text (see `Host::add_command`).
class CommandRegistrar {
 public:
  CommandRegistrar(Host& host, std::string failure_text)
      : host_(host), failure_text_(std::move(failure_text)) {}
  Result<void> add(platform::Command command) const;

 private:
  Host& host_;
  std::string failure_text_;
};

class Host {
 public:
  Host();
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Registers `command` on the bridge; `failure_text` answers a call whose
  // blocking work threw.
  Result<void> add_command(platform::Command command, std::string failure_text);
  CommandRegistrar commands(std::string failure_text) { return {*this, std::move(failure_text)}; }

  // Registers a managed state; a second one of a type is fatal, naming it.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    if (auto added = states.manage(std::move(value)); !added) fatal(added.error().text);
    registrations.push_back("state:" + std::string(T::state_name));
  }
  // Writes `text` as one line to standard error and ends the process with status 101.
  [[noreturn]] static void fatal(const std::string& text);

  // Queues `work` for the UI thread; false (and `work` dropped) when there
  // is no loop, or it has ended.
  bool run_on_ui(std::function<void()> work) const;

  // The program's way out, from the main thread once the loop has ended and
  // while the desktop still exists: the long-lived threads stopped and
  // joined, then the blocking work stopped within `grace`.
  void stop(std::chrono::milliseconds grace);
  // Stops the pool: no more work is taken, what waits is dropped, the
  // running tasks finish and its threads end. With a `grace`, a task still
  // running when it has passed (a download half-way) is named on standard
  // error and the process ends at once with status 0.
  void stop_blocking_work(std::optional<std::chrono::milliseconds> grace = std::nullopt);
  // For a blocking task that watches something without an end of its own:
  // waits up to `period`; true once the stop has begun.
  bool wait_for_stop(std::chrono::milliseconds period);

  std::unique_ptr<platform::Bridge> bridge;
  platform::ManagedStates states;
  std::vector<std::string>
      registrations;  // in order: "plugin:single-instance", "state:AuthState", ...
  platform::Desktop* desktop = nullptr;  // set by the framework when it is built
  Settings settings;
  ProgramFacts program;
  AccountChanges account_changes;
  // The folder of the files shipped beside the program: the executable's own.
  std::function<Result<std::filesystem::path>()> resource_dir = executable_dir;
  std::function<Result<std::filesystem::path>()> program_path = executable_path;
  // Blocking work, on the pool (see the thread rule); tests run it their own way.
  std::function<void(std::function<void()>)> spawn_blocking;
  // The long-lived threads and their wakes (see `OwnedThreads`).
  OwnedThreads threads;
  // A long-lived thread (a connection's, a watcher's) among `threads`; its
  // starter adds a wake there. Tests run it their own way.
  std::function<Result<void>(const std::string& name, std::function<void()> body)> start_thread;
  // Where an address that came back through the deep-link scheme goes (sign-in).
  std::function<void(const std::string& url)> sign_in_callback = [](const std::string&) {};

 private:
  // Made at the first blocking task, so that a program (or a test) that
  // never blocks starts no threads.
  void submit_blocking(std::function<void()> work);

  std::mutex pool_mutex_;
  std::condition_variable stopping_;
  std::unique_ptr<BlockingPool> pool_;
  bool pool_stopped_ = false;
};

}  // namespace corvane::host
