#pragma once
// Key codes lent to characters no key gives. Each character gets a spare
// key code (one without symbols) of its own, and keeps it after its key's
// release: a client reads a changed key map only when it translates the
// key, which may come after the release, and a map put back by then would
// lose the character. A code goes to another character only once every
// spare code is lent (the one used longest ago), and all are given back
// when the layer closes. A code whose symbols someone else changed is no
// longer ours and is left alone.
//
// One owner at a time; callers hold the display's lock.

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace corvane::platform::linux_desktop {

class SpareKeys {
 public:
  // The code that types `symbol`, bound (and confirmed by the server)
  // before it returns; 0 when no spare code is left.
  KeyCode bind(Display* display, KeySym symbol);
  // The code lent to `symbol`, 0 when none is.
  KeyCode lent_to(KeySym symbol) const;
  // Whether `code` is one of the lent codes.
  bool lends(KeyCode code) const;
  // Every lent code that still holds its character gets its emptiness back.
  void give_back(Display* display);

 private:
  struct Loan {
    KeyCode code;
    KeySym symbol;
    std::uint64_t used;  // when it last typed, in binds
  };
  std::vector<Loan> loans_;
  std::uint64_t binds_ = 0;
};

}  // namespace corvane::platform::linux_desktop
