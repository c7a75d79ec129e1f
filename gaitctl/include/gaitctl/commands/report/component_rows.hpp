#pragma once
// What the reports say per update component, asking patchd once per
// component on an open connection: the version report's rows (the active
// release's revision from `update.listInstalled`, what is known of the
// source's last answer) and, for `health --check`, the notes about sources
// that were not checked because an update is running.
//
// Neither fails: a call that fails or answers unreadably leaves a revision
// unknown or adds no note. Main thread of the command; blocking.
#include <gaitctl/commands/report/version_report.hpp>
#include <gaitctl/daemon_client.hpp>
#include <rpc/update_status.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gaitctl::commands {

// One row per status, in order; `api_version` is patchd's from its hello
// (none when it did not answer), `now` whole seconds since the epoch.
std::vector<ComponentVersion> component_rows(DaemonClient& patchd,
                                             std::optional<std::uint32_t> api_version,
                                             std::int64_t now,
                                             const std::vector<rpc::ComponentStatus>& statuses);

// What is known of the source's last answer, by patchd's API version.
SourceFreshness component_freshness(std::optional<std::uint32_t> api_version, std::int64_t now,
                                    const rpc::ComponentStatus& status);

// Checks each component's source now; a refusal with code 1 (an update is in
// progress) gives its note, in status order.
std::vector<std::string> busy_notes(DaemonClient& patchd,
                                    const std::vector<rpc::ComponentStatus>& statuses);

}  // namespace gaitctl::commands
