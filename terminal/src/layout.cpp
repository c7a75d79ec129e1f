/*
 * Turns constraints into sizes along one axis, and sizes into adjoining rectangles. Each
 * constraint first gets what it asks for; then a surplus is handed out or an excess cut away, so
 * with at least one constraint the sizes add up exactly to the room left after the gaps.
 */
#include "terminal/layout.hpp"

#include <algorithm>

namespace terminal {

std::vector<std::uint16_t> solve(std::uint16_t total, std::span<const Constraint> constraints,
                                 std::uint16_t spacing) {
  std::vector<std::uint16_t> sizes;
  if (constraints.empty()) return sizes;
  std::size_t gaps = static_cast<std::size_t>(spacing) * (constraints.size() - 1);
  std::size_t room = total > gaps ? total - gaps : 0;
  std::size_t asked = 0;
  for (const Constraint& c : constraints) {
    // Percentages are of the room without gaps, capped at 100 and rounded down: 33 percent of 80
    // is 26.
    std::size_t size = c.kind == Constraint::Kind::percentage
                           ? room * std::min<std::uint16_t>(c.value, 100) / 100
                           : c.value;
    sizes.push_back(static_cast<std::uint16_t>(size));
    asked += size;
  }
  if (asked < room) {
    std::size_t extra = room - asked;
    std::size_t mins = std::ranges::count(constraints, Constraint::Kind::min, &Constraint::kind);
    if (mins == 0) {
      sizes.back() = static_cast<std::uint16_t>(sizes.back() + extra);
    } else {
      // For a total of 20 with min 3, min 3 and length 5, the extra 9 splits into 4 each and 1
      // over, giving 8, 7 and 5.
      std::size_t share = extra / mins, remainder = extra % mins;
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (constraints[i].kind != Constraint::Kind::min) continue;
        sizes[i] = static_cast<std::uint16_t>(sizes[i] + share + (remainder > 0 ? 1 : 0));
        if (remainder > 0) --remainder;
      }
    }
    return sizes;
  }
  std::size_t excess = asked - room;
  // The second pass touches minimums only if excess remains. For a total of 10 with length 6, min
  // 5 and length 4, the excess is 5: the last part drops to 0 and the first to 5.
  for (bool minimums : {false, true})
    for (std::size_t i = sizes.size(); i-- > 0 && excess > 0;) {
      if ((constraints[i].kind == Constraint::Kind::min) != minimums) continue;
      std::size_t cut = std::min<std::size_t>(sizes[i], excess);
      sizes[i] = static_cast<std::uint16_t>(sizes[i] - cut);
      excess -= cut;
    }
  return sizes;
}

std::vector<Rect> split(const Rect& area, Direction direction,
                        std::span<const Constraint> constraints) {
  bool vertical = direction == Direction::vertical;
  std::vector<std::uint16_t> sizes = solve(vertical ? area.height : area.width, constraints);
  std::vector<Rect> out;
  std::uint16_t at = vertical ? area.y : area.x;
  for (std::uint16_t size : sizes) {
    out.push_back(vertical ? Rect{area.x, at, area.width, size}
                           : Rect{at, area.y, size, area.height});
    at = static_cast<std::uint16_t>(at + size);
  }
  return out;
}

}  // namespace terminal
