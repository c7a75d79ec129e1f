#include "terminal/widgets.hpp"

namespace terminal {

void Table::render(const Rect& given, Buffer& buffer, std::size_t offset) const {
  Rect area = given.intersection(buffer.area());
  if (area.empty()) return;
  std::vector<std::uint16_t> widths_solved = solve(area.width, widths, 1);
  auto draw_row = [&](const std::vector<Line>& cells, std::uint16_t y, const Style& style) {
    buffer.set_style({area.x, y, area.width, 1}, style);
    std::uint16_t x = area.x;
    for (std::size_t column = 0; column < widths_solved.size(); ++column) {
      if (column < cells.size()) buffer.set_line(x, y, cells[column], widths_solved[column]);
      x = static_cast<std::uint16_t>(x + widths_solved[column] + 1);
    }
  };
  draw_row(header, area.y, header_style);
  std::uint16_t shown = visible_rows(area);
  for (std::uint16_t i = 0; i < shown && offset + i < rows.size(); ++i)
    draw_row(rows[offset + i], static_cast<std::uint16_t>(area.y + 1 + i), {});
}

}  // namespace terminal
