/*
 * Turns the text of small system files into numbers and fields, and uses these pieces to find the
 * hottest thermal zone. A failed read or parse shows as nullopt, without a reason. trim() and
 * fields() return views, so the text they were given must outlive the result, and the parsers
 * expect text that is already trimmed.
 */
#include "gaitd/telemetry/sysfs_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "gaitd/telemetry/sysfs_dir.hpp"
#include "gaitd_params/file_text.hpp"

namespace gaitd::telemetry_system {
namespace {

std::string_view without_plus(std::string_view text) {
  // from_chars() refuses a leading plus. Only one is removed, so "++5" still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::string> read_text(const std::filesystem::path& path, std::size_t limit) {
  auto text = gaitd_params::read_utf8_file(path, limit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

constexpr std::string_view kSpace = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For " 42\n" the first and last characters kept are at 1 and 2, so the length is 2 - 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = text.find_first_not_of(kSpace); at != std::string_view::npos;) {
    // min() turns npos into the length of the text, so the last field needs no space after it.
    const std::size_t end = std::min(text.find_first_of(kSpace, at), text.size());
    out.push_back(text.substr(at, end - at));
    at = text.find_first_not_of(kSpace, end);
  }
  return out;
}

std::optional<double> parse_f64(std::string_view text) {
  text = without_plus(text);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12 C" stops after 12 and is refused, as is a value out of
  // range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  text = without_plus(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> hottest_zone_c(const std::filesystem::path& root, ZoneReadings counted) {
  const auto top = SysfsDir::open(root.c_str());
  if (!top) return std::nullopt;
  const auto thermal = top->open_below("sys/class/thermal");
  if (!thermal) return std::nullopt;
  std::optional<double> hottest;
  // A zone that can't be opened, read or parsed is skipped, and the others still count.
  thermal->each_entry("thermal_zone", 12, [&](const char* name) {
    const auto zone = thermal->open_below(name);
    if (!zone) return;
    char buffer[SYSFS_ATTRIBUTE_LIMIT];
    const auto text = zone->read("temp", buffer);
    if (!text) return;
    const auto milli = parse_f64(trim(*text));
    // from_chars() accepts "inf" and "nan", so they are sorted out here.
    if (!milli || !std::isfinite(*milli)) return;
    // The file holds thousandths of a degree: 45000 is 45.0.
    const double celsius = *milli / 1000.0;
    if (counted == ZoneReadings::above_zero && !(celsius > 0.0)) return;
    if (!hottest || celsius > *hottest) hottest = celsius;
  });
  return hottest;
}

}  // namespace gaitd::telemetry_system
