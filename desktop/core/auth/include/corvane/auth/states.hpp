#pragma once
// The sign-in subsystem's two managed states, as start-up creates them:
// no reservations, no sign-in pending. Their locks are held only briefly.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/cancel_signal.hpp"
#include "corvane/error.hpp"
#include "corvane/guarded.hpp"

namespace corvane::auth {

// One reserved request id. Dropping the trigger is how a cancel reaches the
// request that waits on the watcher.
struct Reservation {
  std::optional<CancelWriter> trigger;  // emptied by a cancel
  std::optional<CancelWatcher> waiter;  // emptied by the claim
  std::chrono::steady_clock::time_point reserved_at;
};

// Reserved account-request ids and their cancel signals. The operations take
// the lock for map work only and give the page's failure sentence; any thread.
struct AccountRequests {
  static constexpr std::string_view state_name = "AccountRequests";
  Guarded<std::map<std::string, Reservation>> reservations;
  // The monotonic clock that ages reservations; tests move it on.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;

  // Purges the stale reservations, then reserves `id` (whose form the
  // caller has checked).
  Result<void> reserve(const std::string& id);
  // Wakes the request running under `id`, or drops its unclaimed reservation.
  Result<void> cancel(const std::string& id);
  // The waiter of an unclaimed reservation; the entry stays for a cancel.
  Result<CancelWatcher> claim(const std::string& id);
  // Frees `id` after its request has ended.
  Result<void> release(const std::string& id);
};

// The sign-in that waits for its redirect: the PKCE code verifier and the
// OAuth `state` of the attempt, each 43 characters of base64url.
struct PendingSignIn {
  std::string verifier;
  std::string state;
};

// At most one sign-in pending; the back end keeps no signed-in account.
struct AuthState {
  static constexpr std::string_view state_name = "AuthState";
  Guarded<std::optional<PendingSignIn>> pending;
};

}  // namespace corvane::auth
