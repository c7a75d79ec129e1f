#pragma once
// Texts about update components that the update commands, the version
// report and the health report share: how long ago something was, the
// one-line account of an update run, and what is known about when a
// component's update source last answered, with the warning for a source
// that looks unreachable.
//
// Pure; any thread.
#include <rpc/update_records.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace gaitctl::commands {

// "just now" under a minute, else "1 minute ago", "5 hours ago", "2 days ago".
std::string age_text(std::uint64_t seconds);

// "0.14.0 → 0.15.1: applied", "from 0.14.0: ROLLED BACK — <reason>",
// "unknown version: refused — <reason>".
std::string applied_line(const rpc::LogEntry& entry);

// What is known about when a component's update source last answered.
namespace freshness {
struct NotReported {};          // the daemon does not report source checks
struct NeverAnswered {};        // not once on this robot
struct NotCheckedYet {};        // no check has been made yet
struct AnsweredTimeUnknown {};  // answered, but the clock was not set
struct AnsweredAgo {
  std::uint64_t seconds = 0;
};
struct AnsweredInFuture {};  // the recorded time is ahead of this clock
}  // namespace freshness
using SourceFreshness = std::variant<freshness::NotReported, freshness::NeverAnswered,
                                     freshness::NotCheckedYet, freshness::AnsweredTimeUnknown,
                                     freshness::AnsweredAgo, freshness::AnsweredInFuture>;

// From the time the source last answered and the time now (whole seconds
// since the epoch): answered that long ago, or in the future.
SourceFreshness answered_freshness(std::int64_t last_checked, std::int64_t now);

// "source last answered 1 minute ago", ...; none for NotReported.
std::optional<std::string> source_freshness_text(const SourceFreshness& freshness);

// A paragraph for a source that has never answered, has not answered for
// seven days or more, or answered at a time this clock has not reached;
// `last_error` is the error of the component's last source check, if any.
std::optional<std::string> source_warning(std::string_view component,
                                          const SourceFreshness& freshness,
                                          std::optional<std::string_view> last_error);

}  // namespace gaitctl::commands
