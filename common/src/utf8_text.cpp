/*
 * Turns arbitrary bytes into well-formed UTF-8 and trims characters from both ends of a text.
 * lossy_utf8 checks every sequence it copies, while trimming relies on decode_at, which checks
 * only that it stays inside the text. Trimming therefore sees true characters only in well-formed
 * text, such as lossy_utf8 returns.
 */
#include "zorl/utf8_text.hpp"

#include <algorithm>
#include <cstdint>

namespace zorl {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The character that starts at text[at]; `length` gets its byte count.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  // Needs at < text.size(): this read and the subtraction that limits the length both depend on
  // it.
  const auto lead = static_cast<unsigned char>(text[at]);
  char32_t c = lead;
  length = 1;
  if (lead >= 0xF0) {
    c = lead & 0x07, length = 4;
  } else if (lead >= 0xE0) {
    c = lead & 0x0F, length = 3;
  } else if (lead >= 0xC0) {
    c = lead & 0x1F, length = 2;
  }
  length = std::min(length, text.size() - at);  // a cut-off last character stays inside
  for (std::size_t i = 1; i < length; ++i) {
    // Each further byte adds six bits: E2 80 83 goes from 0x2 over 0x80 to 0x2003.
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return c;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    // Stays 0 for a byte that cannot open a sequence: 80 to C1 and F5 to FF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // A smaller second byte would spell a value below 0x800, which has a shorter form.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    std::size_t taken = 1;
    while (length != 0 && taken < length && i + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const bool fits = taken == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++taken;
    }
    if (length != 0 && taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += REPLACEMENT;
    }
    // The byte that did not fit is not counted, so it is read next as a lead. At least one byte is
    // always passed, which ends the loop.
    i += taken;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_characters(std::string_view text, bool (*strip)(char32_t)) {
  std::size_t length = 0;
  while (!text.empty() && strip(decode_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t lead = text.size() - 1;
    while (lead > 0 && continuation(text[lead])) --lead;
    if (!strip(decode_at(text, lead, length))) break;
    text.remove_suffix(text.size() - lead);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_characters(text, &is_white_space);
}

}  // namespace zorl
