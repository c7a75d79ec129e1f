#pragma once
// Key presses read from a terminal in raw mode, and size changes.
//
// `decode_keys` turns bytes into keys: printable characters (UTF-8),
// control letters as the letter with Ctrl (Ctrl+C is 'c' with Ctrl),
// Enter, Tab, Backspace, Esc, and the cursor, paging and editing keys in
// the forms terminals send (CSI and SS3 sequences, with modifiers).
// Bytes that end inside a sequence are left for the next read.
//
// `EventReader` is owned by the one thread that reads input.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zorl/error.hpp>

#include "terminal/tty.hpp"

namespace terminal {

struct Key {
  enum class Code : std::uint8_t {
    character,
    enter,
    tab,
    back_tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    delete_key,
    function,
  };
  Code code = Code::character;
  char32_t character = 0;  // Code::character
  int number = 0;          // Code::function: F1 is 1
  bool ctrl = false;
  bool alt = false;
  bool shift = false;

  static Key of(Code code) { return {code, 0, 0, false, false, false}; }
  static Key of(char32_t c, bool ctrl = false) {
    return {Code::character, c, 0, ctrl, false, false};
  }
  bool operator==(const Key&) const = default;
};

struct Resized {
  Size size;
  bool operator==(const Resized&) const = default;
};

using Event = std::variant<Key, Resized>;

struct Decoded {
  std::vector<Key> keys;
  std::size_t used = 0;  // bytes consumed; the rest start an unfinished sequence
};
// `final` says no more bytes are coming soon: a lone Esc is then the Esc key.
Decoded decode_keys(std::string_view bytes, bool final);

class EventReader {
 public:
  explicit EventReader(int fd);

  // The next event, waiting at most `wait` (zero: only what is there now);
  // nothing when none came. A size change is reported once, before keys.
  zorl::Result<std::optional<Event>> poll(std::chrono::milliseconds wait);

 private:
  zorl::Result<bool> fill(std::chrono::milliseconds wait);

  int fd_;
  std::optional<Size> size_;
  std::string pending_;
  std::vector<Key> keys_;
};

}  // namespace terminal
