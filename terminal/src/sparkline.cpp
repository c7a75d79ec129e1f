/*
 * Draws samples as vertical bars with a resolution of an eighth of a row, stepping leftwards from
 * the right edge.
 */
#include <algorithm>
#include <array>

#include "terminal/widgets.hpp"

namespace terminal {

void Sparkline::render(const Rect& given, Buffer& buffer) const {
  Rect area = given.intersection(buffer.area());
  if (area.empty() || samples.empty()) return;
  static constexpr std::array<const char*, 9> levels = {" ", "▁", "▂", "▃", "▄",
                                                        "▅", "▆", "▇", "█"};
  // This can still be 0 when the samples are all zero, so the division below is guarded.
  std::uint64_t top = max != 0 ? max : *std::ranges::max_element(samples);
  std::size_t columns = std::min<std::size_t>(samples.size(), area.width);
  for (std::size_t i = 0; i < columns; ++i) {
    // Larger samples are held at full height. A value of 3 against 4 in two rows gives 12 eighths:
    // a full block below, a half block above.
    std::uint64_t value = std::min(samples[i], top);
    // Eighths of a row, rounded down, over the whole height.
    std::uint64_t eighths =
        top == 0
            ? 0
            : static_cast<std::uint64_t>(static_cast<long double>(value) * area.height * 8 / top);
    std::uint16_t x = static_cast<std::uint16_t>(area.right() - 1 - i);
    for (std::uint16_t row = 0; row < area.height; ++row) {
      std::uint16_t y = static_cast<std::uint16_t>(area.bottom() - 1 - row);
      // Compared before subtracting, since the unsigned difference would wrap in rows above the
      // bar.
      std::uint64_t here = eighths > 8u * row ? std::min<std::uint64_t>(eighths - 8u * row, 8) : 0;
      Cell* cell = buffer.cell(x, y);
      cell->symbol = levels[here];
      cell->apply(style);
    }
  }
}

}  // namespace terminal
