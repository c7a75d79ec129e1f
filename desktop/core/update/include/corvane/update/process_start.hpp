#pragma once
// Handing over to the program's own installer: starting it as a separate
// process, and ending this program in an orderly way. Any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::update {

// Starts exactly `contents` as a program, with `program` as its name and
// `args` after it and this process's environment, without a shell and
// without waiting for it. What runs is a sealed copy in memory, so a file
// changed on disk after its check can never run in its place. Fails with the
// system's description.
Result<void> start_detached_process(const std::filesystem::path& program, std::string_view contents,
                                    const std::vector<std::string>& args);

// Asks the application to end with status 0: every window is closed on the
// UI thread, which ends the event loop; when the loop cannot take the
// request (or has no window to close) the process exits with 0 at once,
// its clean-up run.
void request_application_exit(host::Host& app);

}  // namespace corvane::update
