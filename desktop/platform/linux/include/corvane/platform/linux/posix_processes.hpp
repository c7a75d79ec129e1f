#pragma once
// Processes started with posix_spawn: pipes made close-on-exec in this
// program (only the child's own copies, on its standard streams, survive its
// start), every other descriptor closed in the child, the null device for
// unpiped streams, default signal dispositions and an empty signal mask in
// the child. A program run from a descriptor is the child's descriptor 3. Terminating is SIGKILL.
// Writes to an input whose reader has gone fail with EPIPE whatever this program does with SIGPIPE.
// Any thread may start processes.

#include "corvane/platform/processes.hpp"

namespace corvane::platform::linux_desktop {

class PosixProcesses final : public Processes {
 public:
  Result<std::unique_ptr<Process>> start(const ProcessSpec& spec) override;
};

}  // namespace corvane::platform::linux_desktop
