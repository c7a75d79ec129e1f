#pragma once
// Splitting an area into rows or columns by constraints: an exact length, a
// minimum that takes what is left over, or a percentage of the whole.
//
// When the area is larger than the constraints ask, the space left over
// goes to the minimum constraints (evenly, the first ones taking any
// remainder), or to the last part when there are none. When it is smaller,
// parts are shrunk from the last one up, lengths and percentages first, so
// minimums keep their rows longest.
//
// Pure functions; any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/buffer.hpp"

namespace terminal {

struct Constraint {
  enum class Kind : std::uint8_t { length, min, percentage };
  Kind kind = Kind::length;
  std::uint16_t value = 0;

  static constexpr Constraint length(std::uint16_t n) { return {Kind::length, n}; }
  static constexpr Constraint min(std::uint16_t n) { return {Kind::min, n}; }
  static constexpr Constraint percentage(std::uint16_t p) { return {Kind::percentage, p}; }
};

enum class Direction { vertical, horizontal };

std::vector<Rect> split(const Rect& area, Direction direction,
                        std::span<const Constraint> constraints);

// Sizes along one line of `total` cells, `spacing` cells between parts.
std::vector<std::uint16_t> solve(std::uint16_t total, std::span<const Constraint> constraints,
                                 std::uint16_t spacing = 0);

}  // namespace terminal
