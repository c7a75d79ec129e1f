#include "gaitd/process/daemon_power.hpp"

#include "zorl/child_process.hpp"
#include "zorl/log.hpp"

namespace gaitd::power {

void poweroff() {
  // Outlives the daemon that the power-off stops: not tied to it, and
  // reaped by a thread of its own should the daemon still be there.
  auto child = zorl::ChildProcess::spawn({"setsid", "sh", "-c", "systemctl poweroff"},
                                         {.input = zorl::ChildStream::inherit,
                                          .output = zorl::ChildStream::inherit,
                                          .errors = zorl::ChildStream::inherit});
  if (!child) {
    zorl::log::error(zorl::log::daemon_target, "cannot power off",
                     {{"error", child.error().message()}});
    return;
  }
  child->detach();
}

}  // namespace gaitd::power
