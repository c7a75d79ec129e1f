#pragma once
// The update commands, through patchd: one call per subcommand (progress
// shown on standard error while it waits), then the answer printed as a
// report (`status`, `log`, `show` with the run's journal spliced under it)
// or as indented JSON. An answer that does not read as the records a report
// needs is printed as JSON too, and the command still succeeds; a daemon
// error ends it with the status of the code table. `watch` prints patchd's
// progress until patchd closes the connection.
//
// Failures: the protocol client's (connection, hello, calls); "--from <path
// as typed>: <system error>" and "--from <canonical path> is not a
// directory", status 2, before the call.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/tool_error.hpp>
#include <json/value.hpp>
#include <rpc/sibling_params.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace gaitctl::commands {

ToolResult<void> run_update(const UpdateCommand& command, const GlobalOptions& endpoints);

// The release `update apply` asks for; the parser has refused the
// combinations that have no meaning.
rpc::Target update_target_from_args(bool staging, const std::optional<rpc::Version>& version,
                                    const std::optional<std::string>& git_ref);

// The `--from` directory, absolute and free of links, as it is sent.
ToolResult<std::string> from_dir_check(const std::filesystem::path& from);

// Prints the answer of any subcommand but `watch` on standard output.
void update_show(const UpdateCommand& command, const json::Value& result);

// Two spaces a level, members by name, then a line feed.
void print_json_pretty(const json::Value& value);

// Sends `update.subscribe` with id 999 on the greeted connection and prints
// "<component> <Phase> Some(<percent>)" or "... None" per progress
// notification until the stream ends. Fails only when the request cannot
// be sent.
ToolResult<void> update_watch(DaemonClient& client);

}  // namespace gaitctl::commands
