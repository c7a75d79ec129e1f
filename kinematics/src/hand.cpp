/*
 * Turns a depth frame into a hand distance and closeness, and counts the statuses a frame
 * contains. Tracking filters the zones by status and range, sorts the accepted distances and picks
 * a low one. A fresh reading overwrites the tracker's memory; frames without a hand repeat that
 * reading until the hold runs out, then clear it.
 */
#include "kinematics/hand.hpp"

#include <algorithm>
#include <array>

namespace kinematics::hand {
namespace {

constexpr std::size_t kZones = 64;

// Few accepted zones are the common case; an insertion sort beats the general
// sort there and allocates nothing.
void sort_ascending(std::span<double> values) {
  if (values.size() > 20) {
    std::sort(values.begin(), values.end());
    return;
  }
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double v = values[i];
    std::size_t j = i;
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
}

}  // namespace

bool status_accepted(const HandSettings& settings, std::uint8_t status) {
  return std::ranges::find(settings.statuses, status) != settings.statuses.end();
}

std::optional<HandReading> track(HandTracker& tracker, std::span<const std::int16_t> distances_mm,
                                 std::span<const std::uint8_t> statuses, zorl::Instant now) {
  const HandSettings& s = tracker.settings_;
  const std::size_t n = std::min({distances_mm.size(), statuses.size(), kZones});

  std::array<double, kZones> accepted{};
  std::size_t k = 0;
  for (std::size_t zone = 0; zone < n; ++zone) {
    // Zero and negative distances are dropped here, so they never count even when near_m is 0 or
    // less.
    if (distances_mm[zone] < 1 || !status_accepted(s, statuses[zone])) continue;
    const double d = distances_mm[zone] / 1000.0;
    if (d >= s.near_m && d <= s.far_m) accepted[k++] = d;
  }

  // The floor of 1 keeps the list below non-empty, so index k / 5 always exists.
  if (k >= std::max<std::uint64_t>(s.min_zones, 1)) {
    const std::span<double> found(accepted.data(), k);
    sort_ascending(found);
    // The nearest zone for a small hand, else the lower 20th percentile, so a
    // few stray near readings do not decide.
    const double distance = found[k / 5];
    // With the range 0.1 to 0.7, a distance of 0.4 gives 0.3 / 0.6 = 0.5. The 1e-6 floor prevents
    // a division by zero when near_m equals far_m.
    const double closeness =
        std::clamp((s.far_m - distance) / std::max(s.far_m - s.near_m, 1e-6), 0.0, 1.0);
    const HandReading reading{distance, closeness, k, false};
    tracker.memory_ = HandTracker::Memory{reading, now};
    return reading;
  }

  if (tracker.memory_) {
    // A clock read earlier than the reading counts as no time passed.
    const zorl::Duration elapsed = std::max(now - tracker.memory_->taken, zorl::Duration::zero());
    // Repeating a reading leaves its time unchanged, so held frames do not prolong the hold. The
    // comparison is strict: a hold of zero repeats nothing.
    if (elapsed < s.hold) {
      HandReading held = tracker.memory_->reading;
      held.held = true;
      return held;
    }
  }
  // Forgetting the expired reading matters because a clock that steps back counts as no time
  // passed and would otherwise revive it.
  tracker.memory_.reset();
  return std::nullopt;
}

std::vector<std::pair<std::uint8_t, std::uint64_t>> parse_statuses(
    std::span<const std::uint8_t> statuses) {
  std::array<StatusCount, 64> table{};
  const std::size_t n = parse_statuses(statuses, table);
  return {table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::size_t parse_statuses(std::span<const std::uint8_t> statuses,
                           std::array<StatusCount, 64>& out) {
  std::size_t n = 0;
  for (const std::uint8_t status : statuses.first(std::min(statuses.size(), kZones))) {
    // Only the first n entries are searched; the rest may hold leftovers from the caller's earlier
    // use of the table.
    const auto used = std::span(out).first(n);
    auto it = std::ranges::find(used, status, &StatusCount::first);
    if (it == used.end()) {
      out[n++] = {status, 1};
    } else {
      ++it->second;
    }
  }
  // Statuses are distinct here, so ties are fully ordered: 5, 9, 5, 4 gives (5, 2), (4, 1), (9,
  // 1).
  std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
            [](const auto& a, const auto& b) {
              return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
  return n;
}

}  // namespace kinematics::hand
