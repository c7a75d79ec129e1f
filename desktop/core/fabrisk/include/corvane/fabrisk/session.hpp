#pragma once
// The workbench's session bookkeeping: which account the page last asked
// for, a counter that every change of account advances (so that a start
// overtaken by another request gives up), and stopping the service that was
// started for a counter value. Any thread; the slot's lock is taken before
// the session record's, never the other way round.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/fabrisk/runtime.hpp"

namespace corvane::fabrisk {

inline constexpr const char* state_unavailable = "工作台状态不可用";

// The same account (both absent, or equal texts) keeps the counter; another
// one is stored and the counter advanced. The counter value either way.
Result<std::uint64_t> claim_session(Guarded<SessionRecord>& session,
                                    const std::optional<std::string>& account);

// When the session record still has `counter`, the running service is taken
// out of the slot and released outside the lock (releasing the last
// reference shuts the service down). Fails only on a broken lock.
Result<void> stop_service(Guarded<std::shared_ptr<RunningService>>& slot,
                          Guarded<SessionRecord>& session, std::uint64_t counter);

// What the main window's end starts: a blocking task that claims the session
// for no account and stops the service for the counter that gives. Nobody
// waits for it and its failures are dropped.
void stop_on_exit(const Runtime& runtime,
                  const std::function<void(std::function<void()>)>& spawn_blocking);

}  // namespace corvane::fabrisk
