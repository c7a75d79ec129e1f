/*
 * Lists the physical gamepads found under sys/class/input. insert_real_gamepads collects event
 * nodes, sorts and caps them, and keeps those that gamepad() accepts by name and capability
 * bitmaps.
 */
#include "gaitd/telemetry/gamepads.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "gaitd/telemetry/sysfs_text.hpp"

namespace gaitd::telemetry_system {
namespace {

namespace fs = std::filesystem;

// The first gamepad button, and the X and Y axes.
constexpr std::size_t BTN_GAMEPAD = 304;
constexpr std::size_t ABS_X = 0;
constexpr std::size_t ABS_Y = 1;

bool is_event_node(std::string_view name) {
  // "event" with no number is rejected here; "event12" passes and "event1a" fails the digit check
  // below.
  if (!name.starts_with("event") || name.size() == 5) return false;
  return std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<json::Value> gamepad(const fs::path& node) {
  const auto name = read_text(node / "device/name");
  // The virtual pad is left out by name, before its capabilities are read.
  if (!name || trim(*name) == VIRTUAL_PAD_NAME) return std::nullopt;
  const auto keys = read_text(node / "device/capabilities/key");
  const auto axes = read_text(node / "device/capabilities/abs");
  if (!keys || !axes) return std::nullopt;
  if (!bitmap_has_bit(*keys, BTN_GAMEPAD) || !bitmap_has_bit(*axes, ABS_X) ||
      !bitmap_has_bit(*axes, ABS_Y)) {
    return std::nullopt;
  }
  return json::Object{{"name", trim(*name)}, {"event", node.filename().string()}};
}

}  // namespace

bool bitmap_has_bit(std::string_view bitmap, std::size_t n) {
  const auto words = fields(bitmap);
  // Words run from most to least significant, so bit 0 is in the last one. Bit 304 is bit 48 of
  // the fifth word from the end, as 304 / 64 is 4 and 304 % 64 is 48.
  const std::size_t from_last = n / 64;
  if (from_last >= words.size()) return false;
  std::string_view word = words[words.size() - 1 - from_last];
  // std::from_chars does not accept a leading plus sign.
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint64_t bits = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), bits, 16);
  // The whole word must be valid hex that fits 64 bits; otherwise the bit counts as unset.
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return false;
  return (bits >> (n % 64)) & 1u;
}

void insert_real_gamepads(json::Object& block, const fs::path& root) {
  std::error_code error;
  fs::directory_iterator it(root / "sys/class/input", error);
  if (error) {
    // The block gets either this error key or the list, not both; a readable directory without
    // pads gives an empty list.
    block.insert_or_assign("real_gamepads_error", error.message());
    return;
  }
  std::vector<fs::path> nodes;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (is_event_node(it->path().filename().string())) nodes.push_back(it->path());
  }
  // Directory order is unspecified, so sorting makes the cap below pick a repeatable set. The
  // order is textual: event10 comes before event2.
  std::sort(nodes.begin(), nodes.end());
  if (nodes.size() > MAX_EVENT_NODES) nodes.resize(MAX_EVENT_NODES);
  json::Array pads;
  for (const auto& node : nodes) {
    if (auto pad = gamepad(node)) pads.push_back(std::move(*pad));
  }
  block.insert_or_assign("real_gamepads", std::move(pads));
}

}  // namespace gaitd::telemetry_system
