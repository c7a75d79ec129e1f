#pragma once
// The sign-in subsystem's two managed states, as start-up creates them:
// no reservations, no sign-in pending. Their locks are held only briefly.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/guarded.hpp"

namespace corvane::auth {

struct Reservation {
  std::chrono::steady_clock::time_point reserved_at;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  bool used = false;
};

// Reserved account-request ids and their cancellation flags.
struct AccountRequests {
  static constexpr std::string_view state_name = "AccountRequests";
  Guarded<std::map<std::string, Reservation>> reservations;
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
