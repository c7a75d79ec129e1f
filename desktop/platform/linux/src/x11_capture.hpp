#pragma once
// A whole window's picture read from the X server: `XGetImage` of the
// window, which for a window redirected through the Composite extension
// reads its own off-screen contents, so windows in front of it do not
// show. Pixels come back as blue, green, red and a spare byte whatever the
// server's format. The caller's connection, one caller at a time.

#include <X11/Xlib.h>

#include <expected>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// Has every top-level window, now and later, keep its contents off screen
// while the connection lasts, where the server has the Composite extension
// (without it, nothing changes and pictures show what lies in front). The
// redirection is automatic: the server still draws the screen as before.
void keep_window_contents(Display* display);

// Cannot be read without a display; cannot be prepared when no room for
// the pixels can be had. A window that is not drawn (gone, unmapped)
// gives a picture that was not rendered; one smaller than asked, fewer rows.
std::expected<WindowCapture, CaptureFailure> capture_x11_window(Display* display, Window window,
                                                                std::uint32_t width,
                                                                std::uint32_t height);

}  // namespace corvane::platform::linux_desktop
