#include "gaitd/api/server_line_framer.hpp"

#include <cstring>

#include "zorl/white_space.hpp"

namespace gaitd {

LineFramer::LineFramer(std::size_t limit) : limit_(limit) {
  start_line();
}

void LineFramer::start_line() {
  text_.clear();
  length_ = 0;
  all_white_ = true;
  invalid_ = false;
  utf8_.reset();
}

LineFramer::Outcome LineFramer::feed(std::string_view& input) {
  const void* found = std::memchr(input.data(), '\n', input.size());
  const std::size_t end =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - input.data())
            : input.size();
  for (std::size_t i = 0; i < end && !invalid_;) {
    // Requests are nearly all ASCII: a run of it between characters is taken
    // whole rather than byte by byte through the decoder.
    std::size_t run = i;
    if (!utf8_.inside()) {
      while (run < end && static_cast<unsigned char>(input[run]) < 0x80) ++run;
    }
    if (run > i) {
      take_ascii(input.substr(i, run - i));
      i = run;
    } else {
      take(static_cast<unsigned char>(input[i++]));
    }
  }
  if (invalid_) {
    input.remove_prefix(end);
    return Outcome::invalid_utf8;
  }
  if (!found) {
    input.remove_prefix(end);
    return Outcome::need_more;
  }
  input.remove_prefix(end + 1);
  return end_line(true);
}

LineFramer::Outcome LineFramer::finish() {
  if (length_ == 0) return Outcome::need_more;
  return end_line(false);
}

void LineFramer::take(unsigned char byte) {
  // Keep one byte past the limit: it may be the carriage return of a line of
  // exactly `limit` bytes.
  if (length_ <= limit_) text_.push_back(static_cast<char>(byte));
  ++length_;
  switch (utf8_.take(byte)) {
    case zorl::Utf8Decoder::Step::invalid:
      invalid_ = true;
      break;
    case zorl::Utf8Decoder::Step::code_point:
      if (!zorl::is_white_space(utf8_.code_point())) all_white_ = false;
      break;
    case zorl::Utf8Decoder::Step::more:
      break;
  }
}

void LineFramer::take_ascii(std::string_view run) {
  if (length_ <= limit_) text_.append(run.substr(0, limit_ + 1 - length_));
  length_ += run.size();
  if (all_white_) {
    for (const char c : run) {
      if (!zorl::is_white_space(static_cast<unsigned char>(c))) {
        all_white_ = false;
        break;
      }
    }
  }
}

LineFramer::Outcome LineFramer::end_line(bool terminated) {
  if (utf8_.inside()) {
    start_line();
    return Outcome::invalid_utf8;
  }
  std::size_t length = length_;
  // Beyond limit + 1 bytes the tail is not held, and such a line stays too
  // long with or without its carriage return.
  if (terminated && length > 0 && length <= limit_ + 1 && text_.back() == '\r') {
    text_.pop_back();
    --length;
  }
  done_.swap(text_);
  line_.length = length;
  line_.blank = all_white_;
  line_.too_long = length > limit_;
  line_.text = line_.too_long ? std::string_view() : std::string_view(done_);
  start_line();
  return Outcome::line;
}

}  // namespace gaitd
