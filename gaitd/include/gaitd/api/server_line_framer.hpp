#pragma once
// Splits the bytes a client sends into request lines while holding at most
// `limit + 1` bytes of any one line.
//
// A line ends at a line feed; a carriage return right before it goes with
// it. At end of input, bytes after the last line feed still make a line. The
// bytes of every line must be valid UTF-8; the framer says so as soon as a
// line breaks that rule. For each line it tells whether the line is blank
// (only Unicode white space) and whether it is longer than the limit; only a
// line within the limit keeps its text.
//
// One framer per connection, used by one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>

#include "zorl/utf8.hpp"

namespace gaitd {

class LineFramer {
 public:
  enum class Outcome { need_more, line, invalid_utf8 };

  struct Line {
    std::string_view text;  // without terminator; empty when too_long
    std::size_t length = 0;
    bool blank = false;
    bool too_long = false;
  };

  explicit LineFramer(std::size_t limit);

  // Takes bytes from the front of `input` up to and including the first line
  // feed. `line` gives the finished line until the next call.
  Outcome feed(std::string_view& input);
  // End of input: a last unterminated line, if any bytes came since the last
  // line feed; need_more when there are none.
  Outcome finish();
  const Line& line() const { return line_; }

 private:
  void take(unsigned char byte);
  // Bytes below 0x80, outside any multi-byte sequence.
  void take_ascii(std::string_view run);
  Outcome end_line(bool terminated);
  void start_line();

  std::size_t limit_;
  std::string text_;
  std::string done_;        // the text of the finished line
  std::size_t length_ = 0;  // bytes of the line so far, terminator not counted
  bool all_white_ = true;
  bool invalid_ = false;
  zorl::Utf8Decoder utf8_;  // across reads
  Line line_;
};

}  // namespace gaitd
