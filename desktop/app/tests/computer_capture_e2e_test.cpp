// Window pictures on a private X server, which has the Composite
// extension: the probe's window is pictured with its own contents while
// another client's window covers it.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "corvane/computer/windows.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {
namespace {

struct CaptureE2e : ::testing::Test, LiveDesktop {
  void SetUp() override {
    open_live_desktop();
    if (set_up_ended()) return;
    x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  Display* x = nullptr;
};

// Pixels of the colour blue, green, red as the capture gives them.
std::size_t pixels_of(const WindowCapture& capture, std::uint8_t blue, std::uint8_t green,
                      std::uint8_t red) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < capture.pixels.size(); i += 4)
    if (capture.pixels[i] == blue && capture.pixels[i + 1] == green && capture.pixels[i + 2] == red)
      ++count;
  return count;
}

TEST_F(CaptureE2e, AWindowIsPicturedWithItsOwnContentsWhatLiesInFront) {
  Probe probe(
      {"--title", "Covered", "--x", "300", "--y", "100", "--width", "400", "--height", "300"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  std::optional<computer::WindowEntry> window;
  ASSERT_TRUE(run_until(*app, [&] {
    const auto listed = computer::native::visible_app_windows(*desktop).value();
    for (const auto& entry : listed)
      if (entry.pid == static_cast<std::uint32_t>(probe.pid())) window = entry;
    return window.has_value();
  }));

  // Drawn: most of its picture is not black.
  const auto drawn = [](const WindowCapture& picture) {
    return picture.rendered && pixels_of(picture, 0, 0, 0) < picture.pixels.size() / 8;
  };
  ASSERT_TRUE(run_until(*app, [&] {
    const auto captured = desktop->capture_window(window->handle, 400, 300);
    return captured && drawn(*captured);
  }));

  // Another client's window in front of the whole probe, pure magenta.
  XColor magenta{};
  magenta.red = magenta.blue = 0xFFFF;
  ASSERT_TRUE(XAllocColor(x, DefaultColormap(x, DefaultScreen(x)), &magenta));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = magenta.pixel;
  const Window cover =
      XCreateWindow(x, DefaultRootWindow(x), 250, 50, 500, 400, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(x, cover);
  XSync(x, False);
  ASSERT_EQ(desktop->window_at({500, 250}), cover);

  const auto picture = desktop->capture_window(window->handle, 400, 300);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->rows_read, 300u);
  EXPECT_TRUE(drawn(*picture));
  EXPECT_EQ(pixels_of(*picture, 0xFF, 0, 0xFF), 0u);
  XDestroyWindow(x, cover);
  XSync(x, False);
}

TEST_F(CaptureE2e, SmallAndVeryLargeWindowsArePicturedPixelForPixel) {
  // The second is too large for the memory shared with the server and
  // comes over the connection; the picture is the same either way.
  const struct { unsigned width, height; } sizes[] = {{400, 300}, {2'600, 1'700}};
  XColor teal{};
  teal.green = 0x8080;
  teal.blue = 0x4040;
  ASSERT_TRUE(XAllocColor(x, DefaultColormap(x, DefaultScreen(x)), &teal));
  for (const auto& size : sizes) {
    const Window plain = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, size.width, size.height,
                                             0, 0, teal.pixel);
    XMapWindow(x, plain);
    XSync(x, False);
    ASSERT_TRUE(run_until(*app, [&] {
      XWindowAttributes attributes{};
      return XGetWindowAttributes(x, plain, &attributes) && attributes.map_state == IsViewable;
    }));
    const auto picture = desktop->capture_window(plain, size.width, size.height);
    ASSERT_TRUE(picture) << size.width;
    EXPECT_TRUE(picture->rendered) << size.width;
    EXPECT_EQ(picture->rows_read, size.height);
    EXPECT_EQ(pixels_of(*picture, 0x40, 0x80, 0), std::size_t{size.width} * size.height)
        << size.width;
    XDestroyWindow(x, plain);
    XSync(x, False);
  }
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
