#pragma once
// Strict UTF-8, read one way by every program of the robot family: no
// overlong forms, no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
// Pure functions and a decoder that is a plain value; nothing is shared
// between threads.
#include <cstddef>
#include <string>
#include <string_view>

namespace zorl {

// The incremental form, for bytes that arrive in pieces. It refuses at the
// first byte that no well-formed text could continue with, so a reader can
// stop right there instead of at the end of the sequence.
class Utf8Decoder {
 public:
  enum class Step {
    more,        // inside a sequence
    code_point,  // `code_point()` is complete
    invalid,     // this byte cannot stand here; the decoder is at a sequence start again
  };

  Step take(unsigned char byte);
  // Text that ends while a sequence is open is cut short.
  bool inside() const { return left_ > 0; }
  char32_t code_point() const { return code_point_; }
  void reset() { *this = Utf8Decoder(); }

 private:
  char32_t code_point_ = 0;
  int left_ = 0;
  // The range the next continuation byte must fall in: narrower than
  // 0x80..0xBF right after the leads that could start an overlong form, a
  // surrogate or a value past U+10FFFF.
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;
};

// Whether all of `text` is well-formed, no sequence cut short at its end.
bool is_utf8(std::string_view text);

// The character at the front of `text` and the length of its sequence.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0 when the front is malformed or cut short, or `text` is empty
};
Utf8Character utf8_front(std::string_view text);

// The length of the well-formed sequence at the front of `text`; 0 when it is
// malformed or cut short, or `text` is empty.
std::size_t utf8_sequence_length(std::string_view text);

// `bytes` with each maximal ill-formed subsequence replaced by one U+FFFD,
// for showing outside bytes (a file name) as text.
std::string replace_invalid_utf8(std::string_view bytes);

// Appends the encoding of `code_point`; a value that is no Unicode scalar
// value (a surrogate, or past U+10FFFF) appends U+FFFD instead.
void append_utf8(std::string& out, char32_t code_point);

// Inline: framers take it once per byte of their input.
inline Utf8Decoder::Step Utf8Decoder::take(unsigned char byte) {
  if (left_ > 0) {
    if (byte < lowest_ || byte > highest_) {
      reset();
      return Step::invalid;
    }
    lowest_ = 0x80;
    highest_ = 0xBF;
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    return --left_ == 0 ? Step::code_point : Step::more;
  }
  if (byte < 0x80) {
    code_point_ = byte;
    return Step::code_point;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    left_ = 1;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    left_ = 2;
    code_point_ = byte & 0x0F;
    if (byte == 0xE0) lowest_ = 0xA0;
    if (byte == 0xED) highest_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    left_ = 3;
    code_point_ = byte & 0x07;
    if (byte == 0xF0) lowest_ = 0x90;
    if (byte == 0xF4) highest_ = 0x8F;
  } else {
    return Step::invalid;
  }
  return Step::more;
}

}  // namespace zorl
