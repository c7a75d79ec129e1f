#pragma once
// The widgets the screens are drawn with. Each renders into an area of a
// buffer and nowhere else; text beyond an area's edge is cut, never wrapped.
//
//   Block      all four borders in the plain single-line set, any number of
//              titles on the top or bottom border, left-, centre- or
//              right-aligned; `inner` is the area inside the borders.
//   Paragraph  styled lines, one per row.
//   Table      a header row and rows of cells in columns of fixed and
//              minimum widths, one cell space between columns, the first
//              shown row given by a scroll offset.
//   Sparkline  a bar per column of integer samples against a fixed maximum,
//              the first sample at the right edge and older ones leftwards.
//
// Plain values; render on the thread that owns the buffer.
#include <cstdint>
#include <vector>

#include "terminal/buffer.hpp"
#include "terminal/layout.hpp"
#include "terminal/text.hpp"

namespace terminal {

struct Title {
  enum class Position { top, bottom };
  Line line;
  Position position = Position::top;
  Alignment alignment = Alignment::left;
};

struct Block {
  std::vector<Title> titles;
  Style border_style;

  Block& title(Line line, Title::Position position = Title::Position::top,
               Alignment alignment = Alignment::left) {
    titles.push_back({std::move(line), position, alignment});
    return *this;
  }
  static Rect inner(const Rect& area) { return area.inner(1); }
  void render(const Rect& area, Buffer& buffer) const;
};

struct Paragraph {
  std::vector<Line> lines;
  Style style;

  explicit Paragraph(std::vector<Line> lines, Style style = {})
      : lines(std::move(lines)), style(style) {}

  void render(const Rect& area, Buffer& buffer) const;
};

struct Table {
  std::vector<Line> header;
  Style header_style;
  std::vector<std::vector<Line>> rows;
  std::vector<Constraint> widths;

  // Rows shown below the header in `area`.
  static std::uint16_t visible_rows(const Rect& area) {
    return area.height > 1 ? area.height - 1 : 0;
  }
  void render(const Rect& area, Buffer& buffer, std::size_t offset) const;
};

struct Sparkline {
  std::vector<std::uint64_t> samples;  // newest first
  std::uint64_t max = 0;               // full height; 0: the largest sample
  Style style;

  void render(const Rect& area, Buffer& buffer) const;
};

}  // namespace terminal
