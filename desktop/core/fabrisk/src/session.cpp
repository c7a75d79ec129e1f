#include "corvane/fabrisk/session.hpp"

namespace corvane::fabrisk {

Result<std::uint64_t> claim_session(Guarded<SessionRecord>& session,
                                    const std::optional<std::string>& account) {
  const auto counter = session.with([&](SessionRecord& record) {
    if (record.account != account) {
      record.account = account;
      ++record.counter;
    }
    return record.counter;
  });
  if (!counter) return corvane::fail(state_unavailable);
  return *counter;
}

Result<void> stop_service(Guarded<std::shared_ptr<RunningService>>& slot,
                          Guarded<SessionRecord>& session, std::uint64_t counter) {
  std::shared_ptr<RunningService> taken;
  const bool locked = slot.with([&](std::shared_ptr<RunningService>& running) {
    const auto current = session.with([](SessionRecord& record) { return record.counter; });
    if (current == counter) taken = std::move(running);
  });
  if (!locked) return corvane::fail(state_unavailable);
  taken.reset();  // outside the lock: ending the process may take a while
  return {};
}

void stop_on_exit(const Runtime& runtime,
                  const std::function<void(std::function<void()>)>& spawn_blocking) {
  spawn_blocking([slot = runtime.slot, session = runtime.session] {
    if (const auto counter = claim_session(*session, std::nullopt))
      (void)stop_service(*slot, *session, *counter);
  });
}

}  // namespace corvane::fabrisk
