#pragma once
// The waits that the network helpers share: a descriptor raced against
// cancel signals and a deadline through `poll`. Private to the support library.

#include <chrono>
#include <optional>
#include <string>

#include "corvane/net_stream.hpp"

namespace corvane::net::detail {

using Clock = std::chrono::steady_clock;

std::unexpected<StreamError> ended(Ending ending, std::string text);
// The system's description of `error`.
std::unexpected<StreamError> system_failure(int error);
bool any_cancelled(Signals cancels);

// Until `fd` is ready for `events`: a signal that fires wins over a ready
// descriptor; a deadline that passes ends the wait too.
StreamResult<void> wait_for(int fd, short events, Signals cancels,
                            std::optional<Clock::time_point> deadline);

}  // namespace corvane::net::detail
