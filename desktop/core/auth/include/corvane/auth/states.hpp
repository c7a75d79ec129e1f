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

struct PendingSignIn {
  std::string verifier;
  std::string state;
};

struct SignIn {
  std::optional<PendingSignIn> pending;
  std::uint64_t generation = 0;
};

struct AuthState {
  static constexpr std::string_view state_name = "AuthState";
  Guarded<SignIn> sign_in;
};

}  // namespace corvane::auth
