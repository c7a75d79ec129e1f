#pragma once
// A whole window's picture read from the X server (`XGetImage` of the
// window; a window a compositing manager redirected reads from its own
// off-screen copy, so windows in front of it do not show). Pixels come
// back as blue, green, red and a spare byte whatever the server's format.
// The caller's connection, one caller at a time.

#include <X11/Xlib.h>

#include <expected>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// Cannot be read without a display; cannot be prepared when no room for
// the pixels can be had. A window that is not drawn (gone, unmapped)
// gives a picture that was not rendered; one smaller than asked, fewer rows.
std::expected<WindowCapture, CaptureFailure> capture_x11_window(Display* display, Window window,
                                                                std::uint32_t width,
                                                                std::uint32_t height);

}  // namespace corvane::platform::linux_desktop
