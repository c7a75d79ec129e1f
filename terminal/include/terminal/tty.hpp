#pragma once
// Raw mode and the alternate screen of a terminal, and the terminal's size.
//
// `RawMode` keeps the settings it replaced so they can be put back, also
// from a signal handler: `restore_from_signal` and `reenter_from_signal` use
// only calls that are safe there.
#include <termios.h>

#include <cstdint>
#include <string_view>

#include <zorl/error.hpp>

namespace terminal {

// Entering full screen: the alternate screen, cursor hidden. Leaving: the
// cursor shown again, the primary screen back.
inline constexpr std::string_view enter_full_screen = "\x1b[?1049h\x1b[?25l";
inline constexpr std::string_view leave_full_screen = "\x1b[?25h\x1b[?1049l";

struct Size {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const Size&) const = default;
};

zorl::Result<Size> terminal_size(int fd);

class RawMode {
 public:
  // No input echo, no line editing, no signals from keys (Ctrl+C arrives as
  // a key), no output processing; reads return what is there.
  static zorl::Result<RawMode> enter(int fd);
  zorl::Result<void> leave() const;
  // Leaves full screen (written to `output`, where the screen is drawn) and
  // raw mode with signal-safe calls only, for signal handlers; errors are
  // ignored, there is nothing left to tell.
  void restore_from_signal(int output) const;
  // Raw mode and full screen again after a stop, the same way.
  void reenter_from_signal(int output) const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  termios saved_{};
  termios raw_{};
};

// Every byte of `bytes` to `fd`, across interruptions and short writes.
zorl::Result<void> write_all(int fd, std::string_view bytes);

}  // namespace terminal
