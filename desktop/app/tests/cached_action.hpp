#pragma once
// An action dispatched on the observation the cache holds, as task-1 of
// session-1 would send it under a grant of a minute, without
// post-verification: what the end-to-end tests and the benchmark act with.

#include "corvane/computer/dispatch.hpp"
#include "corvane/computer/lifecycle.hpp"

namespace corvane::platform::linux_desktop {

inline Result<nlohmann::json> act_on_cached(ComputerDesktop& desktop,
                                            computer::ComputerState& state,
                                            computer::ObservationCache& cache,
                                            computer::Action action,
                                            const computer::GuardClock& clock = {}) {
  if (cache.snapshot) {
    action.app_id = cache.snapshot->app_id;
    action.snapshot_id = cache.snapshot->snapshot_id;
  }
  const computer::DispatchRequest dispatch{
      .action = action,
      .task_id = "task-1",
      .session_id = "session-1",
      .control_generation = state.control_generation.load(),
      .connection_generation = state.connection_generation.load(),
      .grant_expires_at = computer::now_unix_ms() + 60'000,
      .skip_post_verification = true};
  computer::ExecutionPhase phase = computer::ExecutionPhase::preflight;
  return computer::native::dispatch_action(
      {.desktop = desktop, .state = state, .cache = cache, .overlay = nullptr, .clock = clock},
      dispatch, phase);
}

}  // namespace corvane::platform::linux_desktop
