#pragma once
// Styled text: spans of one style, lines of spans, and how many terminal
// columns text takes (wide East Asian characters two, combining marks none,
// control characters none), counted over UTF-8 characters, not bytes.
//
// Plain values and pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/style.hpp"

namespace terminal {

// Columns one character takes: 0, 1 or 2.
int char_width(char32_t c);
// Columns `text` takes; a malformed byte counts as one replacement character.
std::size_t text_width(std::string_view text);
// `piece` written `times` times one after another (bars, rules, padding).
std::string repeated(std::string_view piece, std::size_t times);

struct Span {
  std::string text;
  Style style;

  Span(std::string text = {}, Style style = {}) : text(std::move(text)), style(style) {}
  std::size_t width() const { return text_width(text); }
};

enum class Alignment { left, center, right };

struct Line {
  std::vector<Span> spans;
  Alignment alignment = Alignment::left;

  Line() = default;
  Line(std::vector<Span> spans) : spans(std::move(spans)) {}
  Line(std::string text, Style style = {}) : spans{Span(std::move(text), style)} {}
  std::size_t width() const;
  Line& aligned(Alignment to) {
    alignment = to;
    return *this;
  }
};

}  // namespace terminal
