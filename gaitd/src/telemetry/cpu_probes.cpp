#include "gaitd/telemetry/cpu_probes.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "gaitd/telemetry/sysfs_text.hpp"

namespace gaitd::telemetry_system {
namespace {

namespace fs = std::filesystem;

// a/b < c/d for b, d > 0, exactly.
bool ratio_below(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  return a * d < c * b;
}

}  // namespace

std::optional<double> read_cpu_temp(const fs::path& root) {
  return hottest_zone_c(root, ZoneReadings::above_zero);
}

std::optional<CpuThrottle> read_cpu_throttle(const fs::path& root) {
  std::optional<CpuThrottle> chosen;
  each_entry(root / "sys/devices/system/cpu/cpufreq", "policy", 6, [&](const fs::path& policy) {
    const auto khz = read_u32_file(policy / "scaling_max_freq");
    const auto max_khz = read_u32_file(policy / "cpuinfo_max_freq");
    if (!khz || !max_khz || *max_khz == 0) return;
    if (chosen && !ratio_below(*khz, *max_khz, chosen->khz, chosen->max_khz)) return;
    chosen = CpuThrottle{.khz = *khz, .max_khz = *max_khz};
  });
  if (!chosen) return std::nullopt;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cooling;
  each_entry(root / "sys/class/thermal", "cooling_device", 14, [&](const fs::path& device) {
    const auto type = read_text(device / "type");
    if (!type || trim(*type).find("cpufreq") == std::string_view::npos) return;
    const auto level = read_u32_file(device / "cur_state");
    const auto max_level = read_u32_file(device / "max_state");
    if (!level || !max_level || *max_level == 0) return;
    if (cooling && !ratio_below(cooling->first, cooling->second, *level, *max_level)) return;
    cooling.emplace(*level, *max_level);
  });
  if (cooling) {
    chosen->level = cooling->first;
    chosen->max_level = cooling->second;
  }
  return chosen;
}

}  // namespace gaitd::telemetry_system
