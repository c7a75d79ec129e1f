#pragma once
// What the computer end-to-end fixtures start from: a private X server, a
// private session bus with the accessibility bus, the GTK loop and the
// desktop layer over them. The test thread owns all of it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/testing/accessible_session.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {

struct LiveDesktop {
  // Skips the test without an X server or a bus and fails it when the loop
  // cannot open: the fixture's SetUp then returns at once.
  void open_live_desktop() {
    if (!display) GTEST_SKIP() << "no X server: " << display.error().text;
    if (!bus) GTEST_SKIP() << "no session bus: " << bus.error().text;
    auto opened = GtkApp::open();
    ASSERT_TRUE(opened) << opened.error().text;
    app = std::move(*opened);
    desktop = std::make_unique<X11ComputerDesktop>();
  }
  static bool set_up_ended() {
    return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure();
  }
  // Where the password entry of `window` lies, as its element tree says;
  // nothing when the tree holds none or cannot be read.
  std::optional<ScreenRect> password_entry(NativeWindow window) const {
    const auto tree = desktop->element_tree(window, 250);
    if (!tree) return std::nullopt;
    for (const auto& facts : *tree)
      if (facts && facts->password == true) return facts->rect;
    return std::nullopt;
  }

  Result<testing::VirtualDisplay> display = testing::VirtualDisplay::start();
  Result<testing::AccessibleSession> bus = testing::AccessibleSession::start();
  std::unique_ptr<GtkApp> app;
  std::unique_ptr<X11ComputerDesktop> desktop;
};

}  // namespace corvane::platform::linux_desktop
