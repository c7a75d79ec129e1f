#include "corvane/fabrisk/session.hpp"

#include <thread>

namespace corvane::fabrisk {

Result<std::uint64_t> bind_account(Guarded<Session>& session,
                                   const std::optional<std::string>& account) {
  const auto generation = session.with([&](Session& bound) {
    if (bound.account != account) {
      bound.account = account;
      ++bound.generation;
    }
    return bound.generation;
  });
  if (!generation) return corvane::fail(state_unavailable);
  return *generation;
}

bool is_current_generation(Guarded<Session>& session, std::uint64_t generation) {
  return session.with([&](Session& bound) { return bound.generation == generation; })
      .value_or(false);
}

void stop_service(RunningService running, const Limits& limits) {
  running.input.reset();
  const auto asked = std::chrono::steady_clock::now();
  bool ended = false;
  while (true) {
    const auto answer = running.child->has_ended();
    if (!answer || *answer) {
      ended = answer.value_or(false);
      break;
    }
    if (std::chrono::steady_clock::now() - asked >= limits.stop_grace) break;
    std::this_thread::sleep_for(limits.stop_poll);
  }
  if (!ended) (void)running.child->terminate();
  (void)running.child->wait();
}

Result<void> stop_if_current(Guarded<std::optional<RunningService>>& service,
                             Guarded<Session>& session, std::uint64_t generation,
                             const Limits& limits) {
  const bool locked = service.with([&](std::optional<RunningService>& recorded) {
    if (!recorded || !is_current_generation(session, generation)) return;
    RunningService taken = std::move(*recorded);
    recorded.reset();
    stop_service(std::move(taken), limits);
  });
  if (!locked) return corvane::fail(state_unavailable);
  return {};
}

bool check_alive(Guarded<std::optional<RunningService>>& service, Guarded<Session>& session,
                 const std::string& account, const std::string& generation) {
  return service
      .with([&](std::optional<RunningService>& recorded) {
        if (!recorded || !is_current_generation(session, recorded->generation)) return false;
        if (recorded->session_json.account != account ||
            recorded->session_json.generation != generation)
          return false;
        const auto ended = recorded->child->has_ended();
        return ended && !*ended;
      })
      .value_or(false);
}

void stop_on_window_destroyed(const Runtime& runtime, const Limits& limits) {
  if (const auto generation = bind_account(*runtime.session, std::nullopt))
    (void)stop_if_current(*runtime.service, *runtime.session, *generation, limits);
}

}  // namespace corvane::fabrisk
