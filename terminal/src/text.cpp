#include "terminal/text.hpp"

#include <zorl/utf8.hpp>

#include <utf8proc.h>

#include <algorithm>

namespace terminal {

int char_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  // The Unicode tables (East Asian width, emoji presentation, marks and
  // format characters) as the maintained library keeps them current.
  return std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)), 0, 2);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    zorl::Utf8Character front = zorl::utf8_front(text);
    if (front.length == 0) {
      width += 1;
      text.remove_prefix(1);
      continue;
    }
    width += static_cast<std::size_t>(char_width(front.code_point));
    text.remove_prefix(front.length);
  }
  return width;
}

std::size_t Line::width() const {
  std::size_t out = 0;
  for (const Span& span : spans) out += span.width();
  return out;
}

}  // namespace terminal
