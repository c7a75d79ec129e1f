/*
 * Words the update reports: how old something is, how a logged update ended and how recently an
 * update source answered. answered_freshness turns two times into a SourceFreshness state, which
 * source_freshness_text describes in one line and source_warning turns into a longer warning when
 * the state calls for one. Both return nullopt when there is nothing to say.
 */
#include <gaitctl/commands/shared/update_texts.hpp>

#include <fmt/format.h>

namespace gaitctl::commands {

namespace {

constexpr std::uint64_t kMinute = 60;
constexpr std::uint64_t kHour = 3600;
constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kWeek = 7 * kDay;

std::string version_text(const rpc::LogEntry& entry) {
  if (entry.from && entry.to)
    return fmt::format("{} → {}", entry.from->to_string(), entry.to->to_string());
  if (entry.from) return "from " + entry.from->to_string();
  if (entry.to) return entry.to->to_string();
  return "unknown version";
}

}  // namespace

// Uses the largest unit that fits and drops the remainder: 90 seconds is "1 minute ago", 7200 is
// "2 hours ago" and 200000 is "2 days ago". Under a minute no number is given.
std::string age_text(std::uint64_t seconds) {
  if (seconds < kMinute) return "just now";
  std::uint64_t count = seconds / kDay;
  std::string_view unit = "day";
  if (seconds < kHour) {
    count = seconds / kMinute;
    unit = "minute";
  } else if (seconds < kDay) {
    count = seconds / kHour;
    unit = "hour";
  }
  return fmt::format("{} {}{} ago", count, unit, count == 1 ? "" : "s");
}

std::string applied_line(const rpc::LogEntry& entry) {
  switch (entry.outcome.kind) {
    case rpc::Outcome::Kind::success:
      return version_text(entry) + ": applied";
    case rpc::Outcome::Kind::rolled_back:
      return fmt::format("{}: ROLLED BACK — {}", version_text(entry), entry.outcome.reason);
    case rpc::Outcome::Kind::aborted:
      // Leaves the switch to share the refusal text below, which also gives the function a return
      // after the last case.
      break;
  }
  return fmt::format("{}: refused — {}", version_text(entry), entry.outcome.reason);
}

SourceFreshness answered_freshness(std::int64_t last_checked, std::int64_t now) {
  // Wide enough for any two 64-bit times.
  const __int128 difference = static_cast<__int128>(now) - last_checked;
  // Equal times are not in the future: they give an age of 0, which reads as "just now".
  if (difference < 0) return freshness::AnsweredInFuture{};
  return freshness::AnsweredAgo{static_cast<std::uint64_t>(difference)};
}

std::optional<std::string> source_freshness_text(const SourceFreshness& state) {
  using namespace freshness;
  if (std::holds_alternative<NotReported>(state)) return std::nullopt;
  if (std::holds_alternative<NeverAnswered>(state))
    return "source has never answered on this robot";
  if (std::holds_alternative<NotCheckedYet>(state))
    return "source not checked yet (`gaitctl update check` checks it now)";
  if (std::holds_alternative<AnsweredTimeUnknown>(state))
    return "source answers, but when is not recorded: this clock was not set";
  if (const auto* ago = std::get_if<AnsweredAgo>(&state))
    return "source last answered " + age_text(ago->seconds);
  // Reached by AnsweredInFuture, the state that no test above names; a new state has to be tested
  // before this line or it gets this text.
  return "source last answered at a time this clock has not reached (not synced yet?)";
}

std::optional<std::string> source_warning(std::string_view component, const SourceFreshness& state,
                                          std::optional<std::string_view> last_error) {
  using namespace freshness;
  std::string state_text;
  if (std::holds_alternative<NeverAnswered>(state)) {
    state_text = "has not answered once on this robot";
  } else if (const auto* ago = std::get_if<AnsweredAgo>(&state); ago && ago->seconds >= kWeek) {
    state_text = fmt::format("has not answered in {} days", ago->seconds / kDay);
  } else if (std::holds_alternative<AnsweredInFuture>(state)) {
    state_text = "last answered at a time this clock has not reached, so how long ago is not known";
  } else {
    // A recent answer, and states that say too little to judge by, such as NotReported or
    // NotCheckedYet, give no warning.
    return std::nullopt;
  }
  // A known error is quoted with the command that tries again; without one, the reader is pointed
  // to the journal.
  const std::string hint =
      last_error
          ? fmt::format("The last check failed: {}\n  `gaitctl update check` tries again now.",
                        *last_error)
          : std::string("`journalctl -u patchd` has each attempt and why.");
  return fmt::format(
      "the {} update source {}.\n  A robot that cannot reach it still reads as up to date, because "
      "the only thing\n  that fails is the check. {}",
      component, state_text, hint);
}

}  // namespace gaitctl::commands
