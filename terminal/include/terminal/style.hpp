#pragma once
// Colours and text attributes of a cell: the sixteen named colours, the
// 256-colour palette, 24-bit colours, bold and dim.
//
// Plain values; any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace terminal {

struct Color {
  enum class Kind : std::uint8_t { reset, named, indexed, rgb };
  Kind kind = Kind::reset;
  std::uint8_t index = 0;  // named: 0..15 (black .. bright white); indexed: 0..255
  std::uint8_t r = 0, g = 0, b = 0;

  static constexpr Color reset() { return {}; }
  static constexpr Color named(std::uint8_t index) { return {Kind::named, index, 0, 0, 0}; }
  static constexpr Color indexed(std::uint8_t index) { return {Kind::indexed, index, 0, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::rgb, 0, r, g, b};
  }

  bool operator==(const Color&) const = default;
};

// The sixteen names, in the palette's order.
namespace colors {
inline constexpr Color black = Color::named(0), red = Color::named(1), green = Color::named(2),
                       yellow = Color::named(3), blue = Color::named(4), magenta = Color::named(5),
                       cyan = Color::named(6), gray = Color::named(7), dark_gray = Color::named(8),
                       light_red = Color::named(9), light_green = Color::named(10),
                       light_yellow = Color::named(11), light_blue = Color::named(12),
                       light_magenta = Color::named(13), light_cyan = Color::named(14),
                       white = Color::named(15);
}  // namespace colors

// What a span asks of its cells; unset members leave the cell's own.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  bool bold = false;
  bool dim = false;

  Style& foreground(Color color) {
    fg = color;
    return *this;
  }
  Style& background(Color color) {
    bg = color;
    return *this;
  }
  Style& set_bold() {
    bold = true;
    return *this;
  }
  Style& set_dim() {
    dim = true;
    return *this;
  }
  // `other` laid over this one.
  Style patched(const Style& other) const;

  bool operator==(const Style&) const = default;
};

// The SGR parameters that select `color` as foreground or background:
// "31", "38;5;196", "48;2;10;20;30", "39".
std::string sgr_parameters(const Color& color, bool background);

}  // namespace terminal
