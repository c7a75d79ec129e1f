#pragma once
// Hand distance from one frame of the head's 8x8-zone depth sensor, for the
// theremin. A tracker belongs to one user and is not shared between threads;
// nothing here can fail.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kinematics/hand_settings.hpp"
#include "zorl/clock.hpp"

namespace kinematics {

struct HandReading {
  double distance_m = 0.0;
  // 1 at near_m, 0 at far_m.
  double closeness = 0.0;
  // Zones accepted in the frame that produced the reading.
  std::uint64_t zones = 0;
  // True when the reading is repeated from an earlier frame.
  bool held = false;

  bool operator==(const HandReading&) const = default;
};

class HandTracker;

namespace hand {

// One depth frame (zone distances in mm and zone statuses, both in the sensor's
// row-major zone order) taken at `now`. Returns the hand, or the last fresh one
// repeated while the hold lasts, or nothing; updates the tracker's memory. Only
// the first 64 zones present in both slices are examined.
std::optional<HandReading> track(HandTracker& tracker, std::span<const std::int16_t> distances_mm,
                                 std::span<const std::uint8_t> statuses, zorl::Instant now);

// Whether a zone status is one of the accepted ones.
bool status_accepted(const HandSettings& settings, std::uint8_t status);

// How often each status occurs among the first 64 zones: most frequent first,
// equal counts by status ascending.
std::vector<std::pair<std::uint8_t, std::uint64_t>> parse_statuses(
    std::span<const std::uint8_t> statuses);

// The same into a table of the caller's, without allocating: the number of
// distinct statuses, whose counts lead `out`.
using StatusCount = std::pair<std::uint8_t, std::uint64_t>;
std::size_t parse_statuses(std::span<const std::uint8_t> statuses,
                           std::array<StatusCount, 64>& out);

}  // namespace hand

// The settings and the memory of the last fresh reading. A new tracker
// remembers nothing.
class HandTracker {
 public:
  explicit HandTracker(HandSettings settings = HandSettings::defaults())
      : settings_(std::move(settings)) {}

  const HandSettings& settings() const { return settings_; }

 private:
  friend std::optional<HandReading> hand::track(HandTracker&, std::span<const std::int16_t>,
                                                std::span<const std::uint8_t>, zorl::Instant);
  struct Memory {
    HandReading reading;
    zorl::Instant taken;
  };
  HandSettings settings_;
  std::optional<Memory> memory_;
};

}  // namespace kinematics
