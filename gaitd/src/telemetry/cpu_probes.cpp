/*
 * Reads CPU temperature and throttling from sysfs below a given root. Throttling is reduced to one
 * result: the cpufreq policy with the lowest ratio of allowed to maximum frequency, joined by the
 * most engaged cpufreq cooling device if there is one. Entries that cannot be read are skipped, so
 * one bad entry does not spoil the rest.
 */
#include "gaitd/telemetry/cpu_probes.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "gaitd/telemetry/sysfs_dir.hpp"
#include "gaitd/telemetry/sysfs_text.hpp"

namespace gaitd::telemetry_system {
namespace {

namespace fs = std::filesystem;

// a/b < c/d for b, d > 0, exactly.
bool ratio_below(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  // Cross-multiplying avoids rounding. The callers pass 32-bit values, whose products fit in 64
  // bits; larger arguments could wrap.
  return a * d < c * b;
}

std::optional<std::uint32_t> read_u32(const SysfsDir& dir, const char* name) {
  char buffer[SYSFS_ATTRIBUTE_LIMIT];
  const auto text = dir.read(name, buffer);
  if (!text) return std::nullopt;
  const auto value = parse_u64(trim(*text));
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

std::optional<double> read_cpu_temp(const fs::path& root) {
  return hottest_zone_c(root, ZoneReadings::above_zero);
}

std::optional<CpuThrottle> read_cpu_throttle(const fs::path& root) {
  const auto top = SysfsDir::open(root.c_str());
  if (!top) return std::nullopt;
  std::optional<CpuThrottle> chosen;
  if (const auto policies = top->open_below("sys/devices/system/cpu/cpufreq")) {
    // The 6 is the length of "policy", as 14 is that of "cooling_device" below; change prefix and
    // number together.
    policies->each_entry("policy", 6, [&](const char* name) {
      const auto policy = policies->open_below(name);
      if (!policy) return;
      const auto khz = read_u32(*policy, "scaling_max_freq");
      const auto max_khz = read_u32(*policy, "cpuinfo_max_freq");
      // A zero maximum would break the ratio comparison, which needs positive denominators.
      if (!khz || !max_khz || *max_khz == 0) return;
      // Replaces the choice only when strictly lower, so a tie keeps the earlier policy. With a
      // maximum of 2400000, 1500000 (0.625) displaces 1800000 (0.75).
      if (chosen && !ratio_below(*khz, *max_khz, chosen->khz, chosen->max_khz)) return;
      chosen = CpuThrottle{.khz = *khz, .max_khz = *max_khz};
    });
  }
  if (!chosen) return std::nullopt;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cooling;
  if (const auto thermal = top->open_below("sys/class/thermal")) {
    thermal->each_entry("cooling_device", 14, [&](const char* name) {
      const auto device = thermal->open_below(name);
      if (!device) return;
      char buffer[SYSFS_ATTRIBUTE_LIMIT];
      const auto type = device->read("type", buffer);
      if (!type || trim(*type).find("cpufreq") == std::string_view::npos) return;
      const auto level = read_u32(*device, "cur_state");
      const auto max_level = read_u32(*device, "max_state");
      if (!level || !max_level || *max_level == 0) return;
      // Arguments are swapped compared with the policy test, because here the highest ratio wins:
      // 2 of 4 displaces 1 of 4.
      if (cooling && !ratio_below(cooling->first, cooling->second, *level, *max_level)) return;
      cooling.emplace(*level, *max_level);
    });
  }
  if (cooling) {
    chosen->level = cooling->first;
    chosen->max_level = cooling->second;
  }
  return chosen;
}

}  // namespace gaitd::telemetry_system
