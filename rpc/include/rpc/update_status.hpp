#pragma once
// What the update daemon says about its components: the state of each one
// (`update.status`), the releases it holds of one (`update.listInstalled`)
// and the last check of a component's update source.
//
// Read with the clients' rules (records/reader.hpp, field_list.hpp): other
// members are passed over; an array that ends too early is counted at the
// first member it lacks that has no default, so a `ComponentStatus` takes 9
// or 10 elements and one of 4 or 5 is refused at position 6. `degraded`
// refuses null while the optional members read it as absent.
// `CheckAttempt` is written back (record_text.hpp) as `at`, then `error` only
// when the check failed.
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>
#include <rpc/update_records.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace rpc {

// One check of a component's update source; `error` only when it failed.
struct CheckAttempt {
  std::int64_t at = 0;
  std::optional<std::string> error;

  RPC_REPLY_RECORD(CheckAttempt, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("at", &CheckAttempt::at, Missing::refused),
        field("error", &CheckAttempt::error, Missing::defaulted, Written::when_present)};
  }
};

// One updatable component. Times are whole seconds since the epoch.
struct ComponentStatus {
  std::string component;
  std::optional<Version> installed;
  Phase phase = Phase::idle;
  std::optional<bool> healthy;  // none: no probe verdict
  bool degraded = false;        // with `healthy` false: degraded rather than failed
  std::optional<std::string> reason;
  std::optional<Version> pinned;
  std::optional<LogEntry> last_attempt;
  std::optional<std::int64_t> last_checked;  // when the source last answered
  std::optional<CheckAttempt> last_check_attempt;

  RPC_REPLY_RECORD(ComponentStatus, kOpen);
  static constexpr auto members() {
    using S = ComponentStatus;
    constexpr auto in_array = Missing::refused_in_array;
    return std::tuple{field("component", &S::component, Missing::refused),
                      field("installed", &S::installed, in_array),
                      field("phase", &S::phase, Missing::refused),
                      field("healthy", &S::healthy, in_array),
                      field("degraded", &S::degraded),
                      field("reason", &S::reason),
                      field("pinned", &S::pinned, in_array),
                      field("last_attempt", &S::last_attempt, in_array),
                      field("last_checked", &S::last_checked, in_array),
                      field("last_check_attempt", &S::last_check_attempt)};
  }
};

// One release of a component held on the robot.
struct InstalledRelease {
  Version version;
  bool active = false;  // the release in use now
  bool golden = false;  // the known-good release that is never pruned
  std::optional<std::string> source_revision;

  RPC_REPLY_RECORD(InstalledRelease, kOpen);
  static constexpr auto members() {
    using R = InstalledRelease;
    return std::tuple{field("version", &R::version, Missing::refused),
                      field("active", &R::active, Missing::refused),
                      field("golden", &R::golden, Missing::refused),
                      field("source_revision", &R::source_revision, Missing::refused_in_array)};
  }
};

}  // namespace rpc
