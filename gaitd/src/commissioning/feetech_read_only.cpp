#include "gaitd/commissioning/feetech_read_only.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <string_view>

#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/sysfs_text.hpp"

namespace gaitd::feetech_read_only {
namespace {

namespace sysfs = telemetry_system;

constexpr std::string_view SERIAL_PORT_PREFIX = "/dev/ttyS";
constexpr std::array<std::string_view, 7> DRIVER_COUNTERS = {"tx",  "rx", "fe", "pe",
                                                             "brk", "oe", "bo"};
// The file lists every UART of the board; a few dozen lines at most.
constexpr std::size_t SERIAL_DRIVER_FILE_LIMIT = 64 * 1024;

json::Value finite_or_null(double value) {
  return std::isfinite(value) ? json::Value(value) : json::Value(nullptr);
}

std::optional<std::uint32_t> serial_port_number(std::string_view port) {
  if (!port.starts_with(SERIAL_PORT_PREFIX)) return std::nullopt;
  const auto number = sysfs::parse_u64(port.substr(SERIAL_PORT_PREFIX.size()));
  if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

std::optional<std::string_view> port_line(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t\f\v");
    if (first != std::string_view::npos && line.substr(first).starts_with(key)) return line;
  }
  return std::nullopt;
}

json::Object driver_counters(std::string_view line) {
  json::Object counters;
  for (std::string_view piece : sysfs::fields(line)) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = piece.substr(0, colon);
    if (std::ranges::find(DRIVER_COUNTERS, name) == DRIVER_COUNTERS.end()) continue;
    if (const auto value = sysfs::parse_u64(piece.substr(colon + 1))) {
      counters.insert_or_assign(std::string(name), *value);
    }
  }
  return counters;
}

}  // namespace

json::Object counters_json(const ReadOnlyCounters& counters) {
  json::Object missing;
  for (const auto& [id, count] : counters.missing_by_id) {
    missing.insert_or_assign(std::to_string(id), count);
  }
  return json::Object{
      {"bad_checksums", counters.bad_checksums},
      {"communication_failures", counters.communication_failures},
      {"cycles", counters.cycles},
      {"discarded_bytes", counters.discarded_bytes},
      {"first_failure", counters.first_failure.value_or(nullptr)},
      {"imu_duplicates", counters.imu_duplicates},
      {"imu_faults", counters.imu_faults},
      {"missing_by_id", std::move(missing)},
      {"period_ms", timing_stats(counters.period_ms)},
      {"read_ms", timing_stats(counters.read_ms)},
      {"read_over_period", counters.read_over_period},
      {"scheduler_late_over_2ms", counters.scheduler_late_over_2ms},
      {"success", counters.success},
  };
}

json::Value timing_stats(std::span<const double> values_ms) {
  if (values_ms.empty()) return nullptr;
  double sum = 0.0;
  for (double value : values_ms) sum += value;
  const std::size_t n = values_ms.size();
  std::vector<double> sorted(values_ms.begin(), values_ms.end());
  std::ranges::sort(sorted, [](double a, double b) { return std::strong_order(a, b) < 0; });
  const std::size_t p95_rank = (n * 95 + 99) / 100;
  return json::Object{{"max", finite_or_null(sorted.back())},
                      {"mean", finite_or_null(sum / static_cast<double>(n))},
                      {"p95", finite_or_null(sorted[p95_rank - 1])},
                      {"samples", n}};
}

std::optional<json::Value> serial_driver_stats(const std::string& port,
                                               const std::filesystem::path& root) {
  const auto number = serial_port_number(port);
  if (!number) return std::nullopt;
  const auto text = sysfs::read_text(root / SERIAL_DRIVER_FILE, SERIAL_DRIVER_FILE_LIMIT);
  if (!text) return std::nullopt;
  const auto line = port_line(*text, std::to_string(*number) + ":");
  if (!line) return std::nullopt;
  return json::Object{{"counters", driver_counters(*line)}, {"driver_line", std::string(*line)}};
}

void publish_status(SharedState& shared, json::Value status) {
  shared.bus_report.emplace(std::move(status));
}

}  // namespace gaitd::feetech_read_only
