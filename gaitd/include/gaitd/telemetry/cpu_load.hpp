#pragma once
// CPU load from the aggregate "cpu" line of /proc/stat, as the share of time
// not idle since the previous reading.
//
// The sample belongs to its caller (the system block keeps one for the
// process, behind the raw telemetry task's lock); pure otherwise.
#include <cstdint>
#include <optional>
#include <string_view>

#include "zorl/clock.hpp"

namespace gaitd::telemetry_system {

struct CpuSample {
  std::optional<zorl::Instant> at;  // none before the first good reading
  std::uint64_t total = 0;
  std::uint64_t idle = 0;  // idle and iowait
};

// Readings further apart than this make no percentage.
inline constexpr zorl::Duration CPU_SAMPLE_MAX_AGE = std::chrono::seconds(10);

// The percentage (0 to 100) against `sample`, when the previous reading is at
// most 10 s old and the counts moved forward consistently. A good first line
// of `stat` replaces the sample either way; a bad one leaves it as it was.
std::optional<double> cpu_percent(CpuSample& sample, std::string_view stat, zorl::Instant now);

}  // namespace gaitd::telemetry_system
