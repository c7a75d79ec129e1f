#pragma once
// What runs on the robot and what is installed: each daemon's answer to
// `hello`, the service units the configuration daemon lists, the update
// components the update daemon holds, and the warnings where these disagree.
// The `version` command prints it; the health report prints it as its
// software half, with warnings of its own appended.
//
// Building it asks patchd, gaitd and tunerd in that order and never fails: a
// daemon that cannot be asked gets an entry with its error and a warning; an
// unanswered component or unit list is left empty. Writing it (text or
// pretty JSON in declared order) is pure.
//
// Main thread of the command; blocking.
#include <gaitctl/commands/shared/update_texts.hpp>
#include <rpc/field_list.hpp>
#include <rpc/record_text.hpp>
#include <rpc/service_unit.hpp>
#include <rpc/update_status.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace gaitctl::commands {

// One asked daemon: its `hello` answer, or why it could not be asked.
struct ServiceVersion {
  std::string name{};
  std::optional<std::string> version{};
  std::optional<std::string> revision{};
  std::optional<std::string> error{};

  RPC_READ_SHAPE(ServiceVersion, rpc::kOpen);
  static constexpr auto members() {
    using rpc::field;
    constexpr auto d = rpc::Missing::defaulted;
    return std::tuple{field("name", &ServiceVersion::name),
                      field("version", &ServiceVersion::version),
                      field("revision", &ServiceVersion::revision),
                      field("error", &ServiceVersion::error, d, rpc::Written::when_present)};
  }
};

// One update component: what is installed, and what is known of its source.
struct ComponentVersion {
  std::string name{};
  std::optional<std::string> installed{};
  std::optional<std::string> revision{};  // of the active installed release
  std::optional<std::string> pinned{};
  std::optional<std::string> last_attempt{};  // its applied line
  std::optional<std::int64_t> last_checked{};
  std::optional<rpc::CheckAttempt> last_check_attempt{};
  SourceFreshness freshness{};  // shown by the health report, never written as JSON

  RPC_READ_SHAPE(ComponentVersion, rpc::kOpen);
  static constexpr auto members() {
    using rpc::field;
    using C = ComponentVersion;
    constexpr auto d = rpc::Missing::defaulted;
    constexpr auto present = rpc::Written::when_present;
    return std::tuple{field("name", &C::name),
                      field("installed", &C::installed),
                      field("revision", &C::revision),
                      field("pinned", &C::pinned, d, present),
                      field("last_attempt", &C::last_attempt, d, present),
                      field("last_checked", &C::last_checked, d, present),
                      field("last_check_attempt", &C::last_check_attempt, d, present)};
  }
};

struct VersionReport {
  std::string gaitctl{};
  std::optional<std::string> gaitctl_revision{};
  std::vector<ServiceVersion> services{};  // patchd, gaitd, tunerd
  std::vector<rpc::ServiceUnit> units{};
  std::vector<ComponentVersion> components{};
  std::vector<std::string> warnings{};
};

struct VersionSockets {
  std::filesystem::path patchd{};
  std::filesystem::path gaitd{};
  std::filesystem::path tunerd{};
};

VersionReport build_version_report(const VersionSockets& sockets);

// The wall clock in whole seconds since the epoch; 0 before it.
std::int64_t wall_clock_seconds();

// The first 7 bytes, or the whole text when the 8th byte does not start a
// character.
std::string short_revision(std::string_view revision);

// The text up to the first line feed, without a carriage return before it.
std::string first_line(std::string_view text);

// Whether a running version and revision differ from the installed release
// and its revision: revisions known on both sides decide by their common
// prefix (under 7 characters always differ), else the versions decide.
bool differs_from_installed(const rpc::Version& running, const std::optional<std::string>& revision,
                            const rpc::Version& installed,
                            const std::optional<std::string>& installed_revision);

// "  joyd      active · 0.15.1 (rev abc1234)\n" per unit.
std::string unit_lines(const std::vector<rpc::ServiceUnit>& units);

// The `version` command's text form.
std::string version_text(const VersionReport& report);

// `gaitctl`, `gaitctl_revision`, `services`, `units` (left out when empty),
// `components`, `warnings`.
void write_record_json(std::string& out, const VersionReport& report, const rpc::Layout& layout);

}  // namespace gaitctl::commands
