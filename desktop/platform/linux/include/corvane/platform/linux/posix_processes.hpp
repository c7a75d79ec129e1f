#pragma once
// Child programs through posix_spawn: unconnected streams are /dev/null, the
// signal mask is emptied and every signal's handler reset, and the child
// keeps none of this program's descriptors but its three streams. A
// `Process` that goes while its child runs leaves the child running; one
// that has ended is reaped. Needs no display.

#include "corvane/platform/processes.hpp"

namespace corvane::platform::linux_desktop {

class PosixProcesses final : public Processes {
 public:
  Result<std::unique_ptr<Process>> start(const ProcessSpec& spec) override;
};

}  // namespace corvane::platform::linux_desktop
