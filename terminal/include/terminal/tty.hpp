#pragma once
// Raw mode and the alternate screen of a terminal, and the terminal's size.
//
// `RawMode` keeps the settings it replaced so they can be put back, also
// from a crash handler: `restore_from_signal` uses only calls that are safe
// inside a signal handler.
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
  // Leaves full screen and raw mode with signal-safe calls only, for crash
  // handlers; errors are ignored, there is nothing left to tell.
  void restore_from_signal() const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  termios saved_{};
};

// Every byte of `bytes` to `fd`, across interruptions and short writes.
zorl::Result<void> write_all(int fd, std::string_view bytes);

}  // namespace terminal
