#pragma once
// Whole seconds since the epoch as UTC calendar text, on the proleptic
// Gregorian calendar; times before 1970 count back from it (-1 is
// "1969-12-31 23:59:59"). Every 64-bit time has a text.
//
// Pure; any thread.
#include <cstdint>
#include <string>

namespace gaitctl {

// "2023-11-14 22:13:20".
std::string journal_time_text(std::int64_t seconds);
// "22:13:20".
std::string utc_time_of_day(std::int64_t seconds);

}  // namespace gaitctl
