/*
 * Merges styles and translates colours into the numeric parameters of terminal escape sequences.
 */
#include "terminal/style.hpp"

#include <fmt/format.h>

namespace terminal {

Style Style::patched(const Style& other) const {
  Style out = *this;
  if (other.fg) out.fg = other.fg;
  if (other.bg) out.bg = other.bg;
  // Bold and dim add up, so an overlay cannot remove them.
  out.bold = bold || other.bold;
  out.dim = dim || other.dim;
  return out;
}

std::string sgr_parameters(const Color& color, bool background) {
  int base = background ? 40 : 30;
  switch (color.kind) {
    case Color::Kind::reset:
      return fmt::format("{}", base + 9);
    case Color::Kind::named:
      // The bright half sits 60 higher: index 9 gives 91 as foreground and 101 as background.
      return color.index < 8 ? fmt::format("{}", base + color.index)
                             : fmt::format("{}", base + 60 + color.index - 8);
    case Color::Kind::indexed:
      return fmt::format("{};5;{}", base + 8, color.index);
    case Color::Kind::rgb:
      return fmt::format("{};2;{};{};{}", base + 8, color.r, color.g, color.b);
  }
  return {};
}

}  // namespace terminal
