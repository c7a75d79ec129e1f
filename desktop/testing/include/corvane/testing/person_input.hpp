#pragma once
// The person at the keyboard and mouse of the test's X server: real input
// through the core XTEST devices, which the program must take for the
// person's own (unmarked). A display connection of its own; the test
// thread owns it. Each call returns once the server has the input.

#include <memory>

#include "corvane/error.hpp"

struct _XDisplay;  // Xlib's display, kept out of the tests' names

namespace corvane::testing {

class PersonInput {
 public:
  // Fails when DISPLAY cannot be opened or has no XTest.
  static Result<PersonInput> open();
  PersonInput(PersonInput&&) noexcept = default;
  PersonInput& operator=(PersonInput&&) noexcept = default;
  ~PersonInput();

  void move_to(int x, int y);
  void click(int x, int y);
  // The first button held down where the pointer is, and let go: a drag.
  void press();
  void release();
  // Presses and releases the key of an X key symbol (XK_a, XK_Return, ...).
  void press_key(unsigned long keysym);
  // Holds the keyboard as a lock screen would, until `release_keyboard`.
  bool grab_keyboard();
  void release_keyboard();

 private:
  struct CloseDisplay {
    void operator()(_XDisplay* display) const;
  };
  explicit PersonInput(_XDisplay* display) : display_(display) {}
  std::unique_ptr<_XDisplay, CloseDisplay> display_;
};

}  // namespace corvane::testing
