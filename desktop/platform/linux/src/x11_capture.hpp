#pragma once
// A whole window's picture read from the X server: `XGetImage` of the
// window, which for a window redirected through the Composite extension
// reads its own off-screen contents, so windows in front of it do not
// show. Pixels come back as blue, green, red and a spare byte whatever the
// server's format. Where the server shares memory with the program they
// come through a segment kept for the connection, which spares the socket
// the window's bytes and the server a fresh segment to fill each time. The
// caller's connection, one caller at a time.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <expected>
#include <memory>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// Has every top-level window, now and later, keep its contents off screen
// while the connection lasts, where the server has the Composite extension
// (without it, nothing changes and pictures show what lies in front). The
// redirection is automatic: the server still draws the screen as before.
void keep_window_contents(Display* display);

// A shared segment of `kept_bytes` that the server has attached, or none
// (no extension, a server on another machine, no memory to be had); then
// pictures come over the socket, as do those of larger windows. The
// segment is marked for removal once attached, so it never outlives the
// program; the server lets go of it when the connection closes.
class CaptureMemory {
 public:
  // Room for a window of 2,560 × 1,600 pixels of four bytes.
  static constexpr std::size_t kept_bytes = std::size_t{2'560} * 1'600 * 4;
  explicit CaptureMemory(Display* display);
  ~CaptureMemory();
  CaptureMemory(const CaptureMemory&) = delete;
  CaptureMemory& operator=(const CaptureMemory&) = delete;
  XShmSegmentInfo* segment() { return segment_.get(); }

 private:
  std::unique_ptr<XShmSegmentInfo> segment_;
};

// Cannot be read without a display; cannot be prepared when no room for
// the pixels can be had. A window that is not drawn (gone, unmapped)
// gives a picture that was not rendered; one smaller than asked, fewer rows.
std::expected<WindowCapture, CaptureFailure> capture_x11_window(Display* display,
                                                                CaptureMemory& memory,
                                                                Window window, std::uint32_t width,
                                                                std::uint32_t height);

}  // namespace corvane::platform::linux_desktop
