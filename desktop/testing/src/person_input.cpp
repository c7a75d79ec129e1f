/*
 * Imitates a person at the mouse and keyboard through the XTest extension, so programs receive the
 * events from the X server as ordinary input. The methods end with XSync, so the server has
 * handled the requests when they return; how far the receiving program has got is another matter.
 */
#include "corvane/testing/person_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace corvane::testing {

void PersonInput::CloseDisplay::operator()(Display* display) const {
  XCloseDisplay(display);
}

Result<PersonInput> PersonInput::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return corvane::fail("cannot open the display");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    // Closed by hand because no PersonInput owns the display yet.
    XCloseDisplay(display);
    return corvane::fail("the display has no XTest");
  }
  return PersonInput(display);
}

PersonInput::~PersonInput() = default;

void PersonInput::move_to(int x, int y) {
  // Screen -1 means the one the pointer is on.
  XTestFakeMotionEvent(display_.get(), -1, x, y, CurrentTime);
  XSync(display_.get(), False);
}

void PersonInput::click(int x, int y) {
  move_to(x, y);
  XTestFakeButtonEvent(display_.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(display_.get(), 1, False, CurrentTime);
  XSync(display_.get(), False);
}

// Leaves the button down until release(), so move_to() calls in between make a drag.
void PersonInput::press() {
  XTestFakeButtonEvent(display_.get(), 1, True, CurrentTime);
  XSync(display_.get(), False);
}

void PersonInput::release() {
  XTestFakeButtonEvent(display_.get(), 1, False, CurrentTime);
  XSync(display_.get(), False);
}

// Presses no modifier, so the result depends on the modifier state at that moment.
void PersonInput::press_key(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_.get(), keysym);
  XTestFakeKeyEvent(display_.get(), code, True, CurrentTime);
  XTestFakeKeyEvent(display_.get(), code, False, CurrentTime);
  XSync(display_.get(), False);
}

// Fails, for example, when another client already holds the keyboard. While the grab lasts, key
// events go to this connection and not to the focused window.
bool PersonInput::grab_keyboard() {
  const int grabbed = XGrabKeyboard(display_.get(), DefaultRootWindow(display_.get()), False,
                                    GrabModeAsync, GrabModeAsync, CurrentTime);
  XSync(display_.get(), False);
  return grabbed == GrabSuccess;
}

void PersonInput::release_keyboard() {
  XUngrabKeyboard(display_.get(), CurrentTime);
  XSync(display_.get(), False);
}

}  // namespace corvane::testing
