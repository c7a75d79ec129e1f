/*
 * Feeds bytes one at a time to a Utf8Decoder to check a text, read its first character or replace
 * broken sequences, while append_utf8 goes the other way and encodes one code point by hand. Each
 * call starts its own decoder, so nothing carries over between calls.
 */
#include "zorl/utf8.hpp"

namespace zorl {

bool is_utf8(std::string_view text) {
  Utf8Decoder decoder;
  for (char c : text) {
    if (decoder.take(static_cast<unsigned char>(c)) == Utf8Decoder::Step::invalid) return false;
  }
  // A text that stops in the middle of a sequence never met an invalid step, so the open decoder
  // is what gives it away.
  return !decoder.inside();
}

Utf8Character utf8_front(std::string_view text) {
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (decoder.take(static_cast<unsigned char>(text[i]))) {
      case Utf8Decoder::Step::code_point:
        return {decoder.code_point(), i + 1};
      case Utf8Decoder::Step::invalid:
        return {};
      case Utf8Decoder::Step::more:
        break;
    }
  }
  // Empty text and a sequence cut off by the end both land here and look the same to the caller as
  // an invalid one.
  return {};
}

std::size_t utf8_sequence_length(std::string_view text) {
  return utf8_front(text).length;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  Utf8Decoder decoder;
  std::size_t start = 0;  // of the sequence being read
  std::size_t i = 0;
  while (i < bytes.size()) {
    const bool opening = !decoder.inside();
    if (opening) start = i;
    switch (decoder.take(static_cast<unsigned char>(bytes[i]))) {
      case Utf8Decoder::Step::code_point:
        out.append(bytes.substr(start, i + 1 - start));
        ++i;
        break;
      case Utf8Decoder::Step::invalid:
        // A broken sequence ends before the byte that broke it, which may
        // start the next one.
        out += kReplacement;
        // A byte refused as an opener must be stepped over, or the loop would never move on. One
        // that broke an open sequence is read again: E2 82 41 gives one replacement, then "A".
        if (opening) ++i;
        break;
      case Utf8Decoder::Step::more:
        ++i;
        break;
    }
  }
  if (decoder.inside()) out += kReplacement;
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = 0xFFFD;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    // U+20AC splits into 2, 02 and 2C, written as E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace zorl
