/*
 * Logs the first accept failure of an episode at once, then at most one line per interval, whose
 * count includes the failures kept silent since the last line.
 */
#include "gaitd/process/accept_failure_log.hpp"

#include "zorl/log.hpp"

namespace gaitd {

void AcceptFailureLog::failed(std::string_view error) {
  ++unlogged_;
  const zorl::Instant now = clock_.now();
  const bool begins = !in_episode_;
  in_episode_ = true;
  if (!begins && last_line_ && now - *last_line_ < kAcceptFailureLogInterval) return;
  zorl::log::warn(zorl::log::daemon_target, "accept failed",
                  {{"error", error}, {"count", unlogged_}});
  last_line_ = now;
  unlogged_ = 0;
}

}  // namespace gaitd
