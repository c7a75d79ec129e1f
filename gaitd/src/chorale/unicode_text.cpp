/*
 * Trims and splits text at white space and repairs bytes that are not valid UTF-8. Trimming and
 * splitting match the encoded bytes of each white-space character directly, without decoding to
 * code points. valid_utf8 walks the bytes with sequence_of, which says how long a sequence is and
 * what its second byte may be. The views returned point into the caller's text, which must outlive
 * them.
 */
#include "unicode_text.hpp"

#include <cstddef>

namespace gaitd::chorale {
namespace {

unsigned byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The length of the white-space character that `s` starts with; 0 for none.
std::size_t white_space_at(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned lead = byte_at(s, 0);
  if (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) return 1;
  if (s.size() >= 2 && lead == 0xC2 && (byte_at(s, 1) == 0x85 || byte_at(s, 1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  const unsigned second = byte_at(s, 1);
  const unsigned third = byte_at(s, 2);
  const bool white =
      (lead == 0xE1 && second == 0x9A && third == 0x80) ||                     // U+1680
      (lead == 0xE2 && second == 0x80 &&                                       //
       ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 ||  // U+2000..200A,
        third == 0xAF)) ||                                                     // 2028, 2029, 202F
      (lead == 0xE2 && second == 0x81 && third == 0x9F) ||                     // U+205F
      (lead == 0xE3 && second == 0x80 && third == 0x80);                       // U+3000
  return white ? 3 : 0;
}

// The length of the white-space character that `s` ends with; 0 for none.
std::size_t white_space_before_end(std::string_view s) {
  // Tries the last 1, 2 and 3 bytes and needs the match to fill them exactly. In valid UTF-8 this
  // cannot hit the tail of another character, because a lead byte never occurs inside one.
  for (std::size_t length = 1; length <= 3 && length <= s.size(); ++length) {
    if (white_space_at(s.substr(s.size() - length)) == length) return length;
  }
  return 0;
}

// The bytes a lead byte begins, and the range its second byte must lie in.
struct Sequence {
  std::size_t length = 0;  // 0: not a lead byte
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
};

Sequence sequence_of(unsigned lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  // A second byte below 0xA0 would encode a value that fits in two bytes. The 0x90 for 0xF0 keeps
  // out four-byte forms of shorter values in the same way.
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = white_space_at(text)) text.remove_prefix(n);
  while (const std::size_t n = white_space_before_end(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t n = white_space_at(text.substr(i))) {
      // Empty pieces are not stored, so leading, trailing and repeated white space adds nothing.
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

std::string valid_utf8(std::string_view bytes) {
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned lead = byte_at(bytes, i);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++i;
      continue;
    }
    const Sequence sequence = sequence_of(lead);
    // The first byte counts as used even when it begins nothing, which keeps the outer loop
    // moving.
    std::size_t valid = 1;
    while (sequence.length != 0 && valid < sequence.length && i + valid < bytes.size()) {
      const unsigned next = byte_at(bytes, i + valid);
      const unsigned low = valid == 1 ? sequence.second_low : 0x80;
      const unsigned high = valid == 1 ? sequence.second_high : 0xBF;
      if (next < low || next > high) break;
      ++valid;
    }
    // E2 82 41 stops at 2 of 3, so two bytes become one U+FFFD and 41 is read afresh as A. A byte
    // that leads nothing has length 0, which `valid` never equals.
    if (valid == sequence.length) {
      text.append(bytes.substr(i, valid));
    } else {
      text.append(REPLACEMENT);
    }
    i += valid;
  }
  return text;
}

}  // namespace gaitd::chorale
