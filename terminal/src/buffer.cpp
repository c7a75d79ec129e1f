/*
 * Keeps a grid of cells row by row and paints text and styles into it, cutting whatever falls
 * outside. Coordinates are absolute, so the area's own origin is subtracted to find a cell. A wide
 * character fills two cells, the second with an empty symbol, and code that reads the grid relies
 * on that mark.
 */
#include "terminal/buffer.hpp"

#include <zorl/utf8.hpp>

#include <algorithm>

namespace terminal {

Rect Rect::inner(std::uint16_t margin) const {
  // Too small an area collapses to an empty one instead of wrapping below zero. A 10 by 4 area
  // with margin 1 becomes 8 by 2, one cell in.
  if (width < 2 * margin || height < 2 * margin) return {x, y, 0, 0};
  return {static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
          static_cast<std::uint16_t>(width - 2 * margin),
          static_cast<std::uint16_t>(height - 2 * margin)};
}

Rect Rect::intersection(const Rect& other) const {
  std::uint16_t left = std::max(x, other.x), top = std::max(y, other.y);
  std::uint16_t right_edge = std::min(right(), other.right()),
                bottom_edge = std::min(bottom(), other.bottom());
  // Checked before the subtraction, which would wrap for areas that lie apart. Areas that only
  // touch also give an empty result.
  if (right_edge <= left || bottom_edge <= top) return {left, top, 0, 0};
  return {left, top, static_cast<std::uint16_t>(right_edge - left),
          static_cast<std::uint16_t>(bottom_edge - top)};
}

void Cell::apply(const Style& style) {
  if (style.fg) fg = *style.fg;
  if (style.bg) bg = *style.bg;
  // Attributes can be switched on here but not off; a cell loses bold or dim when it is reset.
  bold = bold || style.bold;
  dim = dim || style.dim;
}

Buffer::Buffer(Rect area) {
  resize(area);
}

Cell* Buffer::cell(std::uint16_t x, std::uint16_t y) {
  if (!area_.contains(x, y)) return nullptr;
  // In an area at column 2, row 1, 10 wide, cell (5, 3) has index 2 * 10 + 3 = 23.
  return &cells_[static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x)];
}

const Cell* Buffer::cell(std::uint16_t x, std::uint16_t y) const {
  return const_cast<Buffer*>(this)->cell(x, y);
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text,
                                 const Style& style, std::size_t max_width) {
  if (!area_.contains(x, y)) return x;
  std::size_t room = std::min<std::size_t>(max_width, area_.right() - x);
  std::size_t used = 0;
  Cell* last = nullptr;
  while (!text.empty()) {
    zorl::Utf8Character front = zorl::utf8_front(text);
    std::string symbol;
    if (front.length == 0) {
      // A malformed byte is drawn as the replacement character and consumes one byte, so the loop
      // always advances.
      symbol = "\xEF\xBF\xBD";
      front.code_point = 0xFFFD;
      front.length = 1;
    } else {
      symbol = std::string(text.substr(0, front.length));
    }
    text.remove_prefix(front.length);
    int width = char_width(front.code_point);
    // Tested before the room check, so a mark still joins the last character that fitted.
    if (width == 0) {
      // A combining mark joins the character before; a control character is dropped.
      if (last && front.code_point >= 0x300) last->symbol += symbol;
      continue;
    }
    // A wide character is never split: with 3 columns of room and 2 used, it ends the text at 2.
    if (used + width > room) break;
    Cell* target = cell(static_cast<std::uint16_t>(x + used), y);
    target->symbol = symbol;
    target->apply(style);
    last = target;
    // The room check covered both columns, so the second cell exists.
    if (width == 2) {
      Cell* second = cell(static_cast<std::uint16_t>(x + used + 1), y);
      second->symbol.clear();
      second->apply(style);
    }
    used += static_cast<std::size_t>(width);
  }
  return static_cast<std::uint16_t>(x + used);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line,
                               std::size_t max_width) {
  std::uint16_t at = x;
  for (const Span& span : line.spans) {
    // The column returned by one span is where the next starts, so the width already used comes
    // off the limit.
    std::size_t used = static_cast<std::size_t>(at - x);
    if (used >= max_width) break;
    at = set_string(at, y, span.text, span.style, max_width - used);
  }
  return at;
}

void Buffer::set_style(const Rect& area, const Style& style) {
  Rect clipped = area.intersection(area_);
  for (std::uint16_t y = clipped.y; y < clipped.bottom(); ++y)
    for (std::uint16_t x = clipped.x; x < clipped.right(); ++x) cell(x, y)->apply(style);
}

void Buffer::reset() {
  std::ranges::fill(cells_, Cell{});
}

void Buffer::resize(Rect area) {
  area_ = area;
  cells_.assign(static_cast<std::size_t>(area.width) * area.height, Cell{});
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  // The second half of a wide character is empty and adds nothing, so the character appears once.
  for (std::uint16_t x = area_.x; x < area_.right(); ++x)
    if (const Cell* c = cell(x, y)) out += c->symbol;
  return out;
}

}  // namespace terminal
