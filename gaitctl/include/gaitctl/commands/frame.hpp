#pragma once
// One camera snapshot from visord written to a file.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace gaitctl::frame {

// Fetches one snapshot, writes its raw UYVY bytes to `output` (created or
// truncated, mode 0666 before the umask), then its header as one compact
// JSON line on standard error; standard output stays untouched. Fails with
// "camera snapshot: " and the exchange's or the system's text; a file
// already written stays when a later step fails.
std::expected<void, std::string> save(const std::filesystem::path& media_socket,
                                      const std::filesystem::path& output);

}  // namespace gaitctl::frame

namespace gaitctl::commands {

// `frame::save`; a failure is a local one, status 1.
ToolResult<void> run_frame(const Frame& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
