#pragma once
// The drawing surface of a full-screen terminal: two cell buffers, the one
// on screen and the one being drawn. Each `draw` checks the terminal's size
// (a new size clears the screen and redraws it whole), lets the caller
// paint the whole frame, then sends only the cells that changed.
//
// Owned by the one thread that draws.
#include <functional>

#include <zorl/error.hpp>

#include "terminal/buffer.hpp"
#include "terminal/tty.hpp"

namespace terminal {

class Screen {
 public:
  // Draws to `fd`; nothing is sent before the first frame.
  explicit Screen(int fd) : fd_(fd) {}

  // Fails when the size cannot be read or the frame cannot be written.
  zorl::Result<void> draw(const std::function<void(Buffer& frame)>& paint);

  // The next frame clears the screen and is sent whole, for when the
  // terminal lost what it showed (the program was stopped and resumed).
  void redraw_whole() { first_ = true; }

  // The size the last frame was drawn at.
  Rect area() const { return shown_.area(); }
  // Bytes sent by the last frame.
  std::size_t last_frame_bytes() const { return last_bytes_; }

 private:
  int fd_;
  Buffer shown_;
  Buffer drawing_;
  bool first_ = true;
  std::size_t last_bytes_ = 0;
};

}  // namespace terminal
