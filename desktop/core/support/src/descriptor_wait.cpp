#include "descriptor_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane::net::detail {

std::unexpected<StreamError> ended(Ending ending, std::string text) {
  return std::unexpected(StreamError{ending, std::move(text)});
}

std::unexpected<StreamError> system_failure(int error) {
  return ended(Ending::failed, std::strerror(error));
}

bool any_cancelled(Signals cancels) {
  return std::ranges::any_of(cancels,
                             [](const CancelWatcher* cancel) { return cancel->cancelled(); });
}

StreamResult<void> wait_for(int fd, short events, Signals cancels,
                            std::optional<Clock::time_point> deadline) {
  std::vector<pollfd> fds{{fd, events, 0}};
  for (const auto* cancel : cancels) {
    const auto wake = cancel->wake_descriptor();
    if (!wake) return ended(Ending::failed, wake.error().text);
    fds.push_back({*wake, POLLIN, 0});
  }
  while (true) {
    if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return ended(Ending::timed_out, "timed out");
      timeout = static_cast<int>(std::min<long long>(left, 60'000));
    }
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return system_failure(errno);
    if (ready > 0 && !any_cancelled(cancels) && fds[0].revents != 0) return {};
  }
}

}  // namespace corvane::net::detail
