#pragma once
// Handing over to the program's own installer: starting it as a separate
// process, and ending this program in an orderly way. Any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::update {

// Starts exactly `contents` as a program through `processes` (as every child
// of the program starts), with `program` as its name and `args` after it,
// without a shell. What runs is a sealed copy in memory, so a file changed
// on disk after its check can never run in its place. Fails with the
// system's description.
Result<std::unique_ptr<platform::Process>> start_sealed_program(
    platform::Processes& processes, const std::filesystem::path& program, std::string_view contents,
    const std::vector<std::string>& args);

// Reaps `process` when it ends, on the blocking pool, and hands its exit
// status to `ended`. When the program stops first the process is let run
// on: an installer outlives the program it replaces.
void watch_process(host::Host& app, std::unique_ptr<platform::Process> process,
                   std::function<void(Result<int> status)> ended);

// Asks the application to end: every window is closed on the UI thread,
// which ends the event loop, and the program then takes its one orderly way
// out (threads joined, the pool stopped, status 0). When the loop cannot
// take the request it has ended already and that way out is under way.
void request_application_exit(host::Host& app);

}  // namespace corvane::update
