#include "zorl/white_space.hpp"

#include <algorithm>

#include "zorl/utf8.hpp"

namespace zorl {
namespace {

// The well-formed character `text` ends with; length 0 when there is none.
Utf8Character utf8_back(std::string_view text) {
  // Only one suffix can be a whole sequence: a shorter one starts with a byte
  // a longer one would need as a continuation.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const Utf8Character last = utf8_front(text.substr(text.size() - length));
    if (last.length == length) return last;
  }
  return {};
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_characters(std::string_view text, bool (*strip)(char32_t)) {
  for (Utf8Character first; (first = utf8_front(text)).length != 0 && strip(first.code_point);) {
    text.remove_prefix(first.length);
  }
  for (Utf8Character last; (last = utf8_back(text)).length != 0 && strip(last.code_point);) {
    text.remove_suffix(last.length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_characters(text, &is_white_space);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Character next = utf8_front(text.substr(i));
    if (next.length != 0 && is_white_space(next.code_point)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += next.length;
      start = i;
    } else {
      i += std::max<std::size_t>(next.length, 1);
    }
  }
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

}  // namespace zorl
