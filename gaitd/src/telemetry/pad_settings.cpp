/*
 * Puts the pad settings into a telemetry block, or else the reason why they can't be given. The
 * first settings file found under the root decides: it is read, parsed and checked, and the first
 * step that fails ends the work with a text under pad_settings_error. The defaults are used only
 * when neither file is found.
 */
#include "gaitd/telemetry/pad_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <system_error>

#include "gaitd/telemetry/sysfs_text.hpp"
#include "gaitd_params/file_text.hpp"
#include "json/reader.hpp"

namespace gaitd::telemetry_system {
namespace {

namespace fs = std::filesystem;

// Earlier entries win. The paths have no leading slash, because joining an absolute path would
// drop the root.
constexpr std::array<const char*, 2> kSettingsFiles = {
    "etc/robot/feetech-ft5/pad-settings.json",
    "var/lib/robot/feetech-ft5/r5/pad-settings.json",
};
constexpr double kDefaultMouthPercent = 100.0;
constexpr double kDefaultHeadRad = 2.5;
constexpr std::array<double, 3> kHeadRanges = {0.5, 1.0, 2.5};

json::Value settings(double mouth_percent, double head_rad) {
  return json::Object{{"mouth_percent", mouth_percent}, {"head_rad", head_rad}};
}

std::optional<double> number(const json::Object& object, std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->as_number();
}

std::optional<json::Value> valid_settings(const json::Value& parsed) {
  const json::Object* object = parsed.if_object();
  if (object == nullptr) return std::nullopt;
  const auto mouth = number(*object, "mouth_percent");
  const auto head = number(*object, "head_rad");
  // NaN would pass both range tests, since its comparisons are false, so isfinite() has to catch
  // it.
  if (!mouth || !std::isfinite(*mouth) || *mouth < 0.0 || *mouth > 100.0) return std::nullopt;
  // Exact equality works because 0.5, 1.0 and 2.5 have exact binary forms; 2.4 is refused, not
  // rounded.
  if (!head || std::find(kHeadRanges.begin(), kHeadRanges.end(), *head) == kHeadRanges.end()) {
    return std::nullopt;
  }
  // The object is rebuilt, so extra keys in the file don't reach the block.
  return settings(*mouth, *head);
}

}  // namespace

void insert_pad_settings(json::Object& block, const fs::path& root) {
  std::optional<fs::path> file;
  for (const char* candidate : kSettingsFiles) {
    std::error_code error;
    // With an error code exists() reports no exception; a path that can't be checked counts as
    // absent.
    if (fs::exists(root / candidate, error)) {
      file = root / candidate;
      break;
    }
  }
  if (!file) {
    block.insert_or_assign("pad_settings", settings(kDefaultMouthPercent, kDefaultHeadRad));
    return;
  }
  const auto text = gaitd_params::read_utf8_file(*file, SMALL_FILE_LIMIT);
  if (!text) {
    block.insert_or_assign("pad_settings_error", text.error().text);
    return;
  }
  const auto parsed = json::parse(*text);
  if (!parsed) {
    block.insert_or_assign("pad_settings_error", parsed.error().text);
    return;
  }
  if (auto valid = valid_settings(*parsed)) {
    block.insert_or_assign("pad_settings", std::move(*valid));
  } else {
    block.insert_or_assign("pad_settings_error", INVALID_PAD_SETTINGS);
  }
}

}  // namespace gaitd::telemetry_system
