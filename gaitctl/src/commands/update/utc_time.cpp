/*
 * Formats seconds since 1970 as UTC date and time by plain arithmetic, without the C library's
 * time functions or the time zone. split separates the day from the time within it, and
 * civil_from_days turns the day into a date.
 */
#include <gaitctl/commands/update/utc_time.hpp>

#include <fmt/format.h>

namespace gaitctl {

namespace {

struct SplitTime {
  std::int64_t days;     // since 1970-01-01, rounded down
  std::int64_t seconds;  // into that day, 0 to 86399
};

SplitTime split(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds towards zero, so times before 1970 need this step: -1 first gives day 0 and
  // rest -1, then day -1 and 86399.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  return {days, rest};
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a date, counted in 400-year eras of 146097 days
// from 0000-03-01, so that leap days fall at the end of each era-year.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  // Rounds down for negative days too.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // Years here start in March, so January and February belong to the next calendar year. Day 0
  // gives era 4, year 369 and shifted month 10, which is 1 January 1970.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string journal_time_text(std::int64_t seconds) {
  const SplitTime time = split(seconds);
  const CivilDate date = civil_from_days(time.days);
  return fmt::format("{:04}-{:02}-{:02} {}", date.year, date.month, date.day,
                     utc_time_of_day(seconds));
}

std::string utc_time_of_day(std::int64_t seconds) {
  const std::int64_t in_day = split(seconds).seconds;
  return fmt::format("{:02}:{:02}:{:02}", in_day / 3600, in_day / 60 % 60, in_day % 60);
}

}  // namespace gaitctl
