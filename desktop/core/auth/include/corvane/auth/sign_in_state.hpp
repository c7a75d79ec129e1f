#pragma once
// The pending sign-in as its users change it: each test-and-change is made
// under one hold of the lock, and a broken lock counts as nothing pending.
// Any thread.

#include <optional>
#include <string>

#include "corvane/auth/states.hpp"
#include "corvane/host/host.hpp"

namespace corvane::auth {

// The program's one `AuthState`. Start-up always manages it; its absence is
// a fault of the shell and ends the program.
AuthState& auth_state(const host::Host& app);

// Takes whatever is pending.
std::optional<PendingSignIn> take_pending(AuthState& auth);

// Takes the pending sign-in only when it is attempt `state`'s; true when it did.
bool take_pending_if(AuthState& auth, const std::string& state);

}  // namespace corvane::auth
