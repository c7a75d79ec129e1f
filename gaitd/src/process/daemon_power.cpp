#include "gaitd/process/daemon_power.hpp"

#include <spawn.h>

#include <system_error>

#include "zorl/log.hpp"

extern char** environ;

namespace gaitd::power {

void poweroff() {
  const char* argv[] = {"setsid", "sh", "-c", "systemctl poweroff", nullptr};
  pid_t child = 0;
  // The standard streams are inherited; the child is never waited for.
  const int failed =
      ::posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (failed != 0) {
    zorl::log::error(zorl::log::daemon_target, "cannot power off",
                     {{"error", std::system_category().message(failed)}});
  }
}

}  // namespace gaitd::power
