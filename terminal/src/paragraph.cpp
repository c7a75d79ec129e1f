/*
 * Paints styled lines into an area, one per row, dropping rows that do not fit.
 */
#include "terminal/widgets.hpp"

namespace terminal {

void Paragraph::render(const Rect& given, Buffer& buffer) const {
  Rect area = given.intersection(buffer.area());
  // Goes first so that colours set by a span replace the paragraph's.
  buffer.set_style(area, style);
  for (std::size_t i = 0; i < lines.size() && i < area.height; ++i) {
    const Line& line = lines[i];
    // The cap keeps the offsets from wrapping; an overlong line starts at the left edge whatever
    // its alignment.
    std::size_t width = std::min<std::size_t>(line.width(), area.width);
    std::size_t offset = line.alignment == Alignment::left     ? 0
                         : line.alignment == Alignment::center ? (area.width - width) / 2
                                                               : area.width - width;
    buffer.set_line(static_cast<std::uint16_t>(area.x + offset),
                    static_cast<std::uint16_t>(area.y + i), line, area.width - offset);
  }
}

}  // namespace terminal
