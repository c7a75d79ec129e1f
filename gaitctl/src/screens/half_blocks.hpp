#pragma once
// Pictures of two pixels a cell, as the camera, pose and pad views draw them:
// the upper pixel as the foreground of "▀", the lower as its background, a
// cell with only the lower pixel as "▄". Cells with neither pixel keep what
// they held, so the panel's own background shows through. Pure; any thread.
#include <terminal/buffer.hpp>
#include <terminal/style.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace gaitctl::screens {

// Paints `area` from `pixel(column, row)`, which gives the colour at a cell
// column of the area and a pixel row (two a cell), or nothing.
template <class PixelAt>
void paint_half_block_cells(const terminal::Rect& area, terminal::Buffer& buffer, PixelAt pixel) {
  constexpr std::uint32_t kLast = std::numeric_limits<std::uint16_t>::max();
  for (std::uint32_t i = 0; i < area.height; ++i) {
    for (std::uint32_t j = 0; j < area.width; ++j) {
      const std::uint32_t x = area.x + j, y = area.y + i;
      if (x > kLast || y > kLast) continue;  // would wrap onto the first column or row
      terminal::Cell* cell =
          buffer.cell(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
      if (cell == nullptr) continue;
      const std::optional<terminal::Color> upper = pixel(j, 2 * i);
      const std::optional<terminal::Color> lower = pixel(j, 2 * i + 1);
      if (upper) {
        cell->symbol = "▀";
        cell->fg = *upper;
        if (lower) cell->bg = *lower;
      } else if (lower) {
        cell->symbol = "▄";
        cell->fg = *lower;
      }
    }
  }
}

}  // namespace gaitctl::screens
