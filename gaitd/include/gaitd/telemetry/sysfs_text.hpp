#pragma once
// Small text files of the kernel and of other services, read within a size
// bound, and the few number forms they hold. A missing, oversized or
// malformed file is nothing, never a failure of the caller.
//
// Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaitd::telemetry_system {

// The bound of a sysfs attribute or a short /proc file.
inline constexpr std::size_t SMALL_FILE_LIMIT = 4096;

// UTF-8 text of at most `limit` bytes.
std::optional<std::string> read_text(const std::filesystem::path& path,
                                     std::size_t limit = SMALL_FILE_LIMIT);

std::string_view trim(std::string_view text);
// The white-space-separated fields of `text`.
std::vector<std::string_view> fields(std::string_view text);
// A whole floating-point number, optionally after one "+".
std::optional<double> parse_f64(std::string_view text);
// Decimal digits, optionally after one "+".
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Which zone readings count as a temperature.
enum class ZoneReadings { finite, above_zero };
// The highest "temp" of the "thermal_zone" entries below `root`, in degrees
// Celsius; nothing without one.
std::optional<double> hottest_zone_c(const std::filesystem::path& root, ZoneReadings counted);

}  // namespace gaitd::telemetry_system
