/*
 * Builds the bytes that turn one drawn buffer into the next. It walks the cells row by row, skips
 * the unchanged ones, and remembers the cursor position and the style last sent, so that moves and
 * styles go out only when they differ.
 */
#include "terminal/diff.hpp"

#include <fmt/format.h>

namespace terminal {

namespace {

// Starts from a full reset, so nothing of the previous style lingers. Bold on named colour 1 gives
// the parameters 0;1;31.
std::string pen(const Cell& cell) {
  std::string out = "\x1b[0";
  if (cell.bold) out += ";1";
  if (cell.dim) out += ";2";
  if (cell.fg.kind != Color::Kind::reset) out += ";" + sgr_parameters(cell.fg, false);
  if (cell.bg.kind != Color::Kind::reset) out += ";" + sgr_parameters(cell.bg, true);
  return out + "m";
}

}  // namespace

std::string diff(const Buffer& previous, const Buffer& next) {
  const Rect& area = next.area();
  std::string out;
  std::optional<Cell> current_pen;
  // No cell is at -1, so the first one sent gets a cursor move.
  int cursor_x = -1, cursor_y = -1;
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    // A changed wide character also redraws the column its old self covered.
    bool redraw_next = false;
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      const Cell& now = *next.cell(x, y);
      const Cell* before = previous.cell(x, y);
      bool changed = !before || !(*before == now) || redraw_next;
      redraw_next = changed && before && before->symbol.size() > 0 && x + 1 < area.right() &&
                    previous.cell(static_cast<std::uint16_t>(x + 1), y)->symbol.empty();
      if (!changed || now.symbol.empty()) continue;
      // Terminal positions count from 1, cells from 0.
      if (cursor_x != x || cursor_y != y) out += fmt::format("\x1b[{};{}H", y + 1, x + 1);
      if (!current_pen || !current_pen->same_pen(now)) {
        out += pen(now);
        current_pen = now;
      }
      out += now.symbol;
      bool wide =
          x + 1 < area.right() && next.cell(static_cast<std::uint16_t>(x + 1), y)->symbol.empty();
      cursor_x = x + (wide ? 2 : 1);
      cursor_y = y;
    }
  }
  if (current_pen) out += "\x1b[0m";
  return out;
}

}  // namespace terminal
