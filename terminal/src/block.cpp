/*
 * Draws a single-line box around an area and lays titles over its top and bottom borders. The area
 * is clipped to the buffer first, then come the edges, the corners and the titles; the order
 * matters because each step overwrites symbols of the one before. Title styles are applied on top
 * of the border style already in the cells.
 */
#include <algorithm>

#include "terminal/widgets.hpp"

namespace terminal {

namespace {

// The titles of one border and one alignment, side by side with a space
// between, laid into the border's inner columns.
void draw_titles(const Block& block, const Rect& area, std::uint16_t y, Title::Position position,
                 Buffer& buffer) {
  // Two columns hold just the corners. Leaving here also keeps the unsigned subtraction below from
  // wrapping at width 1.
  if (area.width <= 2) return;
  std::uint16_t left = static_cast<std::uint16_t>(area.x + 1);
  std::size_t room = area.width - 2u;
  for (Alignment alignment : {Alignment::left, Alignment::center, Alignment::right}) {
    Line joined;
    for (const Title& title : block.titles) {
      if (title.position != position || title.alignment != alignment) continue;
      if (!joined.spans.empty()) joined.spans.emplace_back(" ");
      joined.spans.insert(joined.spans.end(), title.line.spans.begin(), title.line.spans.end());
    }
    if (joined.spans.empty()) continue;
    // With 10 columns of room and 4 of text, left starts at 0, centre at 3 and right at 6. Where
    // groups overlap, the later alignment wins.
    std::size_t width = std::min(joined.width(), room);
    std::size_t offset = alignment == Alignment::left     ? 0
                         : alignment == Alignment::center ? (room - width) / 2
                                                          : room - width;
    buffer.set_line(static_cast<std::uint16_t>(left + offset), y, joined, room - offset);
  }
}

}  // namespace

void Block::render(const Rect& given, Buffer& buffer) const {
  Rect area = given.intersection(buffer.area());
  if (area.empty()) return;
  // Both edges are inclusive; the area is not empty, so subtracting 1 cannot wrap.
  std::uint16_t right = static_cast<std::uint16_t>(area.right() - 1),
                bottom = static_cast<std::uint16_t>(area.bottom() - 1);
  auto put = [&](std::uint16_t x, std::uint16_t y, const char* symbol) {
    Cell* cell = buffer.cell(x, y);
    cell->symbol = symbol;
    cell->apply(border_style);
  };
  for (std::uint16_t x = area.x; x <= right; ++x) {
    put(x, area.y, "─");
    put(x, bottom, "─");
  }
  for (std::uint16_t y = area.y; y <= bottom; ++y) {
    put(area.x, y, "│");
    put(right, y, "│");
  }
  put(area.x, area.y, "┌");
  put(right, area.y, "┐");
  put(area.x, bottom, "└");
  put(right, bottom, "┘");
  draw_titles(*this, area, area.y, Title::Position::top, buffer);
  draw_titles(*this, area, bottom, Title::Position::bottom, buffer);
}

}  // namespace terminal
