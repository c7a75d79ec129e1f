#pragma once
// Where a policy comes from, as `policy load` and `policy add` take it: the
// switch-off word `none` (any letter case), something that exists on the
// robot (a file or folder, relative to the current directory), or else a hub
// repository `org/name[@revision][:file]`, fetched onto the robot by patchd.
//
// Main thread of the command; `fetch_policy` blocks on its own connection to
// patchd, closed before it returns.
#include <gaitctl/tool_error.hpp>
#include <gaitd_params/slot_id.hpp>
#include <rpc/hub_records.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gaitctl::policy {

struct RepoReference {
  std::string repo;
  std::optional<std::string> revision;  // after the first "@" before any ":"
  std::optional<std::string> file;      // after the first ":"
  bool operator==(const RepoReference&) const = default;
};

RepoReference split_reference(std::string_view source);

// The absolute path, links followed, when `source` exists here; none when it
// does not. A path that exists and cannot be resolved fails with
// "<source>: <system error>", status 2.
ToolResult<std::optional<std::string>> existing_path(std::string_view source);

// `policy.fetch` on patchd; its failures as the protocol client gives them.
ToolResult<rpc::PolicyFetchResult> fetch_policy(const std::filesystem::path& patchd_socket,
                                                const RepoReference& reference);

// "fetched <name> from <repo> (<origin>)", then the description quoted when
// there is one; each line ends in a line feed.
std::string fetched_lines(std::string_view name, const rpc::PolicyFetchResult& fetched);

// The path `policy load` asks gaitd to run in `slot`: `none` as typed, an
// existing path resolved, or the path of the policy fetched, after the
// fetched lines (and a warning for somebody else's policy) unless `json`.
ToolResult<std::string> resolve_source(std::string_view source, gaitd_params::SlotId slot,
                                       const std::filesystem::path& patchd_socket, bool json);

}  // namespace gaitctl::policy
