#pragma once
// The overlay as a GTK pop-up: an override-redirect window that stays above
// the others and never takes the focus, a label for its text and push
// buttons at fixed places; its tick is a timeout on the UI loop. UI thread.

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// Created hidden. Fails when the window cannot be made on the display.
Result<std::unique_ptr<OverlayWindow>> make_gtk_overlay(const ScreenRect& rect,
                                                        const std::string& text);

}  // namespace corvane::platform::linux_desktop
