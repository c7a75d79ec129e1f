#include "gaitd/telemetry/cpu_load.hpp"

#include "gaitd/telemetry/sysfs_text.hpp"

namespace gaitd::telemetry_system {
namespace {

struct Counts {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};

// "cpu" and at least five counters whose sum does not overflow.
std::optional<Counts> aggregate_counts(std::string_view stat) {
  const auto words = fields(stat.substr(0, stat.find('\n')));
  if (words.size() < 6 || words[0] != "cpu") return std::nullopt;
  Counts counts;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto value = parse_u64(words[i]);
    if (!value || __builtin_add_overflow(counts.total, *value, &counts.total)) return std::nullopt;
    // The fourth and fifth counters, idle and iowait; their sum is within the total's.
    if (i == 4 || i == 5) counts.idle += *value;
  }
  return counts;
}

}  // namespace

std::optional<double> cpu_percent(CpuSample& sample, std::string_view stat, zorl::Instant now) {
  const auto counts = aggregate_counts(stat);
  if (!counts) return std::nullopt;
  std::optional<double> percent;
  if (sample.at && now - *sample.at <= CPU_SAMPLE_MAX_AGE && counts->idle >= sample.idle &&
      counts->total > sample.total) {
    const std::uint64_t idle = counts->idle - sample.idle;
    const std::uint64_t total = counts->total - sample.total;
    if (idle <= total) {
      percent = (1.0 - static_cast<double>(idle) / static_cast<double>(total)) * 100.0;
    }
  }
  sample = {now, counts->total, counts->idle};
  return percent;
}

}  // namespace gaitd::telemetry_system
