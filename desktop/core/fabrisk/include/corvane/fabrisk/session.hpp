#pragma once
// Binding the page's account to the session generation, and stopping the
// service. Any thread; the stops block (up to the stop grace and the wait
// for the process) and run as blocking tasks. A stale generation is never
// an error: it only means someone else moved on.

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/fabrisk/runtime.hpp"

namespace corvane::fabrisk {

inline constexpr const char* state_unavailable = "工作台状态不可用";

// The same account (both absent, or equal bytes) keeps the generation;
// another one is stored and the generation moves on. The generation either
// way; fails only on a broken lock.
Result<std::uint64_t> bind_account(Guarded<Session>& session,
                                   const std::optional<std::string>& account);

// Whether `generation` is still the session's; false on a broken lock.
bool is_current_generation(Guarded<Session>& session, std::uint64_t generation);

// Closes the service's input, gives it `limits.stop_grace` to end (asking
// every `limits.stop_poll`), terminates it if it has not, and waits for it.
// Never fails: a failed question counts as ended, failures to terminate or
// wait are ignored.
void stop_service(RunningService running, const Limits& limits);

// Under the service lock (waiting while a launch holds it): when
// `generation` is current, the recorded service, if any, is taken out and
// stopped before the lock is let go, so a start that follows never meets it
// still running. Fails only on a broken service lock.
Result<void> stop_if_current(Guarded<std::optional<RunningService>>& service,
                             Guarded<Session>& session, std::uint64_t generation,
                             const Limits& limits);

// Whether the recorded service is the live one for the page's pair: its
// generation current, its session's `account` and `generation` equal to the
// given texts, its process running. Waits while a launch holds the service
// lock; false for anything else, a broken lock or a failed question included.
bool check_alive(Guarded<std::optional<RunningService>>& service, Guarded<Session>& session,
                 const std::string& account, const std::string& generation);

// The main window's end: binds no account and stops the service for the
// generation that gives. Failures are dropped. Blocks like a stop.
void stop_on_window_destroyed(const Runtime& runtime, const Limits& limits);

}  // namespace corvane::fabrisk
