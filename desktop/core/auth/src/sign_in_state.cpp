#include "corvane/auth/sign_in_state.hpp"

#include <utility>

namespace corvane::auth {

AuthState& auth_state(const host::Host& app) {
  const auto state = app.states.find<AuthState>();
  if (!state) host::Host::fatal("AuthState is not managed");
  return *state;
}

std::optional<PendingSignIn> take_pending(AuthState& auth) {
  auto taken = auth.pending.with(
      [](std::optional<PendingSignIn>& pending) { return std::exchange(pending, std::nullopt); });
  return taken ? std::move(*taken) : std::nullopt;
}

bool take_pending_if(AuthState& auth, const std::string& state) {
  const auto taken = auth.pending.with([&](std::optional<PendingSignIn>& pending) {
    if (!pending || pending->state != state) return false;
    pending.reset();
    return true;
  });
  return taken.value_or(false);
}

}  // namespace corvane::auth
