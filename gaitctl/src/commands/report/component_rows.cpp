/*
 * Turns patchd's component statuses into report rows and words the notes for update checks that
 * could not run. component_rows joins each status with the revision of its active release, which
 * takes a further call, and with a freshness that depends on patchd's API version. busy_notes
 * starts the checks themselves and keeps only the refusals caused by a running update.
 */
#include <gaitctl/commands/report/component_rows.hpp>
#include <gaitctl/reply.hpp>
#include <rpc/method.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace gaitctl::commands {

namespace {

using rpc::Method;
using rpc::MethodId;

// Errors patchd answers `update.check` with while an update runs.
constexpr std::int32_t kUpdateInProgress = 1;

// A failed call, an error reply, an unreadable list and a list without an active release all give
// nullopt, so the row is still built, only without a revision.
std::optional<std::string> active_revision(DaemonClient& patchd, const std::string& component) {
  auto reply = patchd.call(Method::of<MethodId::update_list_installed>({component}));
  if (!reply || reply->error) return std::nullopt;
  auto releases = result_as<std::vector<rpc::InstalledRelease>>(*reply);
  if (!releases) return std::nullopt;
  const auto active = std::ranges::find_if(*releases, &rpc::InstalledRelease::active);
  if (active == releases->end()) return std::nullopt;
  return active->source_revision;
}

std::optional<std::string> version_text(const std::optional<rpc::Version>& version) {
  if (!version) return std::nullopt;
  return version->to_string();
}

}  // namespace

SourceFreshness component_freshness(std::optional<std::uint32_t> api_version, std::int64_t now,
                                    const rpc::ComponentStatus& status) {
  using namespace freshness;
  // The API version decides which absent fields mean something. Up to 34, or when unknown, nothing
  // is concluded. At 35 and 36 a missing last_checked means NeverAnswered. From 37 on
  // last_check_attempt is consulted too: with both fields missing, version 36 gives NeverAnswered
  // and version 37 gives NotCheckedYet.
  if (!api_version || *api_version <= 34) return NotReported{};
  if (status.last_checked) return answered_freshness(*status.last_checked, now);
  if (*api_version <= 36) return NeverAnswered{};
  if (!status.last_check_attempt) return NotCheckedYet{};
  // An attempt without an error means the source did answer, though no time was recorded.
  if (!status.last_check_attempt->error) return AnsweredTimeUnknown{};
  return NeverAnswered{};
}

std::vector<ComponentVersion> component_rows(DaemonClient& patchd,
                                             std::optional<std::uint32_t> api_version,
                                             std::int64_t now,
                                             const std::vector<rpc::ComponentStatus>& statuses) {
  std::vector<ComponentVersion> rows;
  rows.reserve(statuses.size());
  for (const rpc::ComponentStatus& status : statuses) {
    rows.push_back(ComponentVersion{
        .name = status.component,
        .installed = version_text(status.installed),
        .revision = active_revision(patchd, status.component),
        .pinned = version_text(status.pinned),
        .last_attempt = status.last_attempt
                            ? std::optional<std::string>(applied_line(*status.last_attempt))
                            : std::nullopt,
        .last_checked = status.last_checked,
        .last_check_attempt = status.last_check_attempt,
        .freshness = component_freshness(api_version, now, status),
    });
  }
  return rows;
}

std::vector<std::string> busy_notes(DaemonClient& patchd,
                                    const std::vector<rpc::ComponentStatus>& statuses) {
  std::vector<std::string> notes;
  for (const rpc::ComponentStatus& status : statuses) {
    auto reply = patchd.call(Method::of<MethodId::update_check>({status.component}));
    // Other failures add no note here.
    if (reply && reply->error && reply->error->code == kUpdateInProgress) {
      notes.push_back(fmt::format(
          "the {} update source was not checked: an update is in progress. What is shown is the "
          "last check before it.",
          status.component));
    }
  }
  return notes;
}

}  // namespace gaitctl::commands
