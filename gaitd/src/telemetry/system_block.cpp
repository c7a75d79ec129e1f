/*
 * Builds one JSON object about the host from files under `sources.root`. `snapshot` hands the same
 * object to a row of insert helpers, and a helper whose file is missing or does not parse leaves
 * its member out, so one bad file never costs the others. `cpu_temp_c` and `identities` are
 * written on every call, the first as null without a reading and the second as a possibly empty
 * object. The CPU figure also goes through the caller's `CpuSample`, which is passed by reference.
 */
#include "gaitd/telemetry/system_block.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "gaitd/telemetry/gamepads.hpp"
#include "gaitd/telemetry/pad_settings.hpp"
#include "gaitd/telemetry/sysfs_text.hpp"
#include "json/reader.hpp"

namespace gaitd::telemetry_system {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kListingLimit = 65536;
constexpr std::size_t kCameraLimit = 262144;
// Memory counts at or above this are not believed.
constexpr std::uint64_t kMemoryKbLimit = std::uint64_t{1} << 54;

// An unreadable file and malformed JSON both come back empty, so callers cannot tell the two
// apart.
std::optional<json::Value> read_json(const fs::path& path, std::size_t limit) {
  const auto text = read_text(path, limit);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

void insert_trimmed(json::Object& block, std::string name, const fs::path& path) {
  if (const auto text = read_text(path)) block.insert_or_assign(std::move(name), trim(*text));
}

void insert_uptime(json::Object& block, const fs::path& root) {
  const auto text = read_text(root / "proc/uptime");
  if (!text) return;
  const auto words = fields(*text);
  if (words.empty()) return;
  const auto seconds = parse_f64(words[0]);
  // Infinities and NaN have no spelling in JSON, so such a value is dropped here.
  if (seconds && std::isfinite(*seconds)) block.insert_or_assign("uptime_s", *seconds);
}

// Walks the listing line by line and picks two names; a line without a colon or without a number
// is passed over and the scan goes on.
void insert_memory(json::Object& block, const fs::path& root) {
  const auto text = read_text(root / "proc/meminfo", kListingLimit);
  if (!text) return;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    // The inner `min` covers a last line without a newline: with 10 characters left, `end` is 10
    // and `end + 1` would reach past the view.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const char* member = name == "MemTotal"       ? "memory_total"
                         : name == "MemAvailable" ? "memory_available"
                                                  : nullptr;
    if (member == nullptr) continue;
    const auto words = fields(line.substr(colon + 1));
    if (words.empty()) continue;
    const auto kb = parse_u64(words[0]);
    // The bound keeps the product within 64 bits, since 2^54 times 1024 is 2^64 and would wrap to
    // 0. A count of 16384 kB is stored as 16777216 bytes.
    if (kb && *kb < kMemoryKbLimit) block.insert_or_assign(member, *kb * 1024);
  }
}

void insert_load_average(json::Object& block, const fs::path& root) {
  const auto text = read_text(root / "proc/loadavg");
  if (!text) return;
  const auto words = fields(*text);
  if (words.size() < 3) return;
  json::Array loads;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto load = parse_f64(words[i]);
    // One bad figure gives up the whole member, so a `load_average` that is present has exactly
    // three numbers.
    if (!load || !std::isfinite(*load)) return;
    loads.emplace_back(*load);
  }
  block.insert_or_assign("load_average", std::move(loads));
}

json::Value identities(const fs::path& root) {
  json::Object out;
  for (const std::string_view service : IDENTITY_SERVICES) {
    const fs::path file = root / "run" / service / "identity.json";
    // A service without a readable identity has no key at all, rather than a null one.
    if (auto identity = read_json(file, kListingLimit)) {
      out.insert_or_assign(std::string(service), std::move(*identity));
    }
  }
  return out;
}

// Whole milliseconds since `modified`, 0 when it lies ahead.
std::uint64_t age_ms(fs::file_time_type modified, std::chrono::system_clock::time_point now) {
  const auto at = std::chrono::file_clock::to_sys(modified);
  // Without this branch a negative difference would become a huge number in the unsigned cast
  // below.
  if (at >= now) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
  return static_cast<std::uint64_t>(ms);
}

// The age comes from the file's modification time, not from anything inside the JSON. If that time
// cannot be read, `camera` stays in the block without `camera_age_ms`.
void insert_camera(json::Object& block, const fs::path& root,
                   std::chrono::system_clock::time_point now) {
  const fs::path file = root / "run/visord/camera.json";
  auto camera = read_json(file, kCameraLimit);
  if (!camera || !camera->is_object()) return;
  block.insert_or_assign("camera", std::move(*camera));
  std::error_code error;
  const auto modified = fs::last_write_time(file, error);
  if (!error) block.insert_or_assign("camera_age_ms", age_ms(modified, now));
}

}  // namespace

json::Value snapshot(CpuSample& sample, const SystemSources& sources) {
  const fs::path& root = sources.root;
  json::Object block;
  insert_trimmed(block, "hostname", root / "proc/sys/kernel/hostname");
  insert_trimmed(block, "boot_id", root / "proc/sys/kernel/random/boot_id");
  insert_uptime(block, root);
  insert_memory(block, root);
  // The member needs both a readable listing and a percentage from `cpu_percent`, which may return
  // none.
  if (const auto stat = read_text(root / "proc/stat", kListingLimit)) {
    if (const auto percent = cpu_percent(sample, *stat, sources.now)) {
      block.insert_or_assign("cpu_percent", *percent);
    }
  }
  insert_load_average(block, root);
  const auto temp = hottest_zone_c(root, ZoneReadings::finite);
  block.insert_or_assign("cpu_temp_c", temp ? json::Value(*temp) : json::Value());
  block.insert_or_assign("identities", identities(root));
  insert_camera(block, root, sources.wall_now);
  insert_real_gamepads(block, root);
  insert_pad_settings(block, root);
  return block;
}

}  // namespace gaitd::telemetry_system
