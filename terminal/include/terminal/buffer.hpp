#pragma once
// The cell grid a frame is drawn into: each cell holds one character (with
// any combining marks after it), its colours and its attributes. A wide
// character's second column holds an empty continuation cell.
//
// Coordinates are absolute terminal columns and rows; writes outside the
// buffer's area are dropped. Plain value, owned by one thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/style.hpp"
#include "terminal/text.hpp"

namespace terminal {

struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;

  std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
  std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
  bool empty() const { return width == 0 || height == 0; }
  bool contains(std::uint16_t cx, std::uint16_t cy) const {
    return cx >= x && cx < right() && cy >= y && cy < bottom();
  }
  // Shrunk by `margin` on every side, never below nothing.
  Rect inner(std::uint16_t margin) const;
  Rect intersection(const Rect& other) const;

  bool operator==(const Rect&) const = default;
};

struct Cell {
  std::string symbol = " ";  // empty: the second column of a wide character
  Color fg;
  Color bg;
  bool bold = false;
  bool dim = false;

  void apply(const Style& style);
  bool same_pen(const Cell& other) const {
    return fg == other.fg && bg == other.bg && bold == other.bold && dim == other.dim;
  }
  bool operator==(const Cell&) const = default;
};

class Buffer {
 public:
  explicit Buffer(Rect area = {});

  const Rect& area() const { return area_; }
  // nullptr outside the area.
  Cell* cell(std::uint16_t x, std::uint16_t y);
  const Cell* cell(std::uint16_t x, std::uint16_t y) const;

  // Writes `text` from (x, y) over at most `max_width` columns and the
  // buffer's edge; a wide character that would not fit whole is left out.
  // Returns the column after the last one written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text,
                           const Style& style, std::size_t max_width);
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);
  void set_style(const Rect& area, const Style& style);

  // Every cell blank, in the default colours.
  void reset();
  void resize(Rect area);

  // The text of one row, continuation cells left out (for tests and logs).
  std::string row_text(std::uint16_t y) const;

 private:
  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace terminal
