#include "terminal/screen.hpp"

#include "terminal/diff.hpp"

namespace terminal {

zorl::Result<void> Screen::draw(const std::function<void(Buffer& frame)>& paint) {
  auto size = terminal_size(fd_);
  if (!size) return std::unexpected(size.error());
  Rect area{0, 0, size->columns, size->rows};
  std::string out;
  if (first_ || area != shown_.area()) {
    // What the terminal shows after a resize is its own business: start over.
    shown_.resize(area);
    drawing_.resize(area);
    out += "\x1b[0m\x1b[2J";
    first_ = false;
  }
  drawing_.reset();
  paint(drawing_);
  out += diff(shown_, drawing_);
  last_bytes_ = out.size();
  std::swap(shown_, drawing_);
  return write_all(fd_, out);
}

}  // namespace terminal
