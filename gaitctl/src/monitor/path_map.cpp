/*
 * Keeps a bounded record of where the robot has been and draws it as a map in braille dots. push
 * thins the stored points as they grow in number, while the newest pose is held apart and is
 * always exact. draw fits the points, the pose and the origin into the area, traces them on a
 * canvas finer than the character grid, and then copies the canvas to the terminal buffer.
 */
#include <gaitctl/monitor/path_map.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../screens/raster_line.hpp"

namespace gaitctl::monitor {
namespace {

struct Extent {
  // Starting from zero is what keeps the origin inside: a path from x = 2 to x = 3 gives 0 to 3,
  // not 2 to 3.
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // the origin always inside

  void include(double x, double y) {
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
};

Extent extent_of(const PathMap& map) {
  Extent e;
  for (const auto& p : map.points) e.include(p.x, p.y);
  if (map.current) e.include(map.current->x, map.current->y);
  return e;
}

// One character cell of the map. Dots from several lines gather in `bits`, but the cell has one
// colour, and a marker hides its dots.
struct DotCell {
  std::uint8_t bits = 0;
  std::optional<terminal::Color> color;
  const char* marker = nullptr;
  terminal::Color marker_color;
};

// Coordinates are in dots, two across and four down per cell, so 40 by 10 cells give 80 by 40
// dots. Callers may pass positions outside; those dots are dropped.
class Canvas {
 public:
  Canvas(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}
  int width() const { return columns_ * 2; }
  int height() const { return rows_ * 4; }

  DotCell* cell_at_dot(long col, long row) {
    // Negative values must be refused before the division, which rounds towards zero and would put
    // column -1 in the first cell.
    if (col < 0 || row < 0 || col >= width() || row >= height()) return nullptr;
    return &cells_[static_cast<std::size_t>((row / 4) * columns_ + col / 2)];
  }
  void set_dot(long col, long row, std::optional<terminal::Color> color) {
    // Bit values of the Unicode braille patterns, by column and then row. Dot (3, 5) falls in cell
    // (1, 1) at column 1, row 1 and sets bit 16.
    static constexpr std::array<std::array<std::uint8_t, 4>, 2> kBits{
        {{1, 2, 4, 64}, {8, 16, 32, 128}}};
    DotCell* cell = cell_at_dot(col, row);
    if (!cell) return;
    cell->bits |= kBits[static_cast<std::size_t>(col % 2)][static_cast<std::size_t>(row % 4)];
    // A line without a colour leaves the cell's colour alone, so the trail never erases the yellow
    // of the heading.
    if (color) cell->color = color;
  }
  void line(long c0, long r0, long c1, long r1, std::optional<terminal::Color> color) {
    // Bounds the tracing work, as dots off the canvas are still stepped through. On 80 by 40 dots,
    // a line spanning more than 480 is skipped whole.
    if (std::max(std::labs(c1 - c0), std::labs(r1 - r0)) > 4L * (width() + height())) return;
    screens::trace_line(c0, r0, c1, r1, [&](long col, long row) { set_dot(col, row, color); });
  }
  void mark(long col, long row, const char* marker, terminal::Color color) {
    if (DotCell* cell = cell_at_dot(col, row)) {
      cell->marker = marker;
      cell->marker_color = color;
    }
  }
  void render(const terminal::Rect& area, terminal::Buffer& buffer) const {
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) {
        const DotCell& cell = cells_[static_cast<std::size_t>(r * columns_ + c)];
        const auto x = static_cast<std::uint16_t>(area.x + c);
        const auto y = static_cast<std::uint16_t>(area.y + r);
        if (cell.marker) {
          buffer.set_string(x, y, cell.marker, terminal::Style{}.foreground(cell.marker_color), 1);
        } else if (cell.bits != 0) {
          const char32_t code = 0x2800 + cell.bits;
          // Three-byte UTF-8 for a code point in the braille block: bits 0x47 give U+2847, written
          // as E2 A1 87.
          const std::string glyph{static_cast<char>(0xE0 | (code >> 12)),
                                  static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                                  static_cast<char>(0x80 | (code & 0x3F))};
          terminal::Style style;
          if (cell.color) {
            style.foreground(*cell.color);
          } else {
            style.set_dim();
          }
          buffer.set_string(x, y, glyph, style, 1);
        }
      }
    }
  }

 private:
  int columns_, rows_;
  std::vector<DotCell> cells_;
};

}  // namespace

void PathMap::push(double x, double y, double yaw) {
  // Set before the spacing test, so the marker moves even when the point is too close to be
  // stored.
  current = PathPose{x, y, yaw};
  if (!points.empty()) {
    const double distance = std::hypot(x - points.back().x, y - points.back().y);
    if (!(distance >= spacing)) return;  // closer, or not comparable (NaN)
  }
  points.push_back({x, y});
  if (points.size() < kMaxPoints) return;
  std::vector<PathPoint> kept;
  kept.reserve(kMaxPoints / 2 + 1);
  // Keeps every second point and the newest: of eight, indices 0, 2, 4, 6 and 7. Doubling the
  // spacing then makes later points as sparse as the thinned ones, so a long walk loses detail,
  // not its beginning.
  for (std::size_t i = 0; i < points.size(); i += 2) kept.push_back(points[i]);
  kept.push_back(points.back());
  points = std::move(kept);
  spacing *= 2;
}

double PathMap::across_m() const {
  const Extent e = extent_of(*this);
  // The larger side of the extent, and at least 1 m, the same floor that draw uses for its scale.
  return std::max({e.max_x - e.min_x, e.max_y - e.min_y, 1.0});
}

void PathMap::draw(const terminal::Rect& area, terminal::Buffer& buffer) const {
  // The smallest area left has 8 by 8 dots, which keeps the scale below positive and the later
  // division by it valid.
  if (area.width < 4 || area.height < 2) return;
  Canvas canvas(area.width, area.height);
  const double w = canvas.width(), h = canvas.height();
  const Extent e = extent_of(*this);
  const double cx = (e.min_x + e.max_x) / 2, cy = (e.min_y + e.max_y) / 2;
  // Dots per metre, the same on both axes so that shapes are not distorted. Forward x takes the
  // height and y the width, with a 6 % margin. For a 1 m extent on 80 by 40 dots this is min(39,
  // 79) / 1.06, about 36.8.
  const double s = std::min((h - 1) / (std::max(e.max_x - e.min_x, 1.0) * 1.06),
                            (w - 1) / (std::max(e.max_y - e.min_y, 1.0) * 1.06));
  struct Dot {
    long col, row;
  };
  const auto dot = [&](double x, double y) {
    // Both axes are subtracted: larger x moves up the screen and larger y moves left.
    return Dot{std::lround(w / 2 - s * (y - cy)), std::lround(h / 2 - s * (x - cx))};
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Dot a = dot(points[i - 1].x, points[i - 1].y), b = dot(points[i].x, points[i].y);
    canvas.line(a.col, a.row, b.col, b.row, std::nullopt);
  }
  const Dot origin = dot(0, 0);
  canvas.mark(origin.col, origin.row, "+", terminal::colors::dark_gray);
  if (current) {
    const Dot here = dot(current->x, current->y);
    // Joins the last stored point to the pose, which may be up to one spacing ahead of it.
    if (!points.empty()) {
      const Dot last = dot(points.back().x, points.back().y);
      canvas.line(last.col, last.row, here.col, here.row, std::nullopt);
    }
    // Dividing by the scale makes the heading line five dots long at every zoom.
    const Dot tip = dot(current->x + 5 / s * std::cos(current->yaw),
                        current->y + 5 / s * std::sin(current->yaw));
    canvas.line(here.col, here.row, tip.col, tip.row, terminal::colors::yellow);
    // Marked after the origin, so the robot's marker wins when both share a cell.
    canvas.mark(here.col, here.row, "●", terminal::colors::yellow);
  }
  canvas.render(area, buffer);
}

}  // namespace gaitctl::monitor
