#include "gaitd/api/handlers/chorale_pieces.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace gaitd::chorale {

namespace {

struct BuiltInPiece {
  std::uint8_t number;
  std::string_view name;
};

constexpr std::array<BuiltInPiece, 3> kPieces{{
    {1, "wistful"},
    {2, "zorl-strut"},
    {3, "evening-hymn"},
}};

}  // namespace

std::string piece_names() {
  std::string text;
  for (const auto& piece : kPieces) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{} ({})", piece.number, piece.name);
  }
  return text;
}

bool piece_missing(std::optional<std::uint8_t> piece) {
  if (!piece) return false;
  return std::ranges::none_of(kPieces, [&](const BuiltInPiece& p) { return p.number == *piece; });
}

}  // namespace gaitd::chorale
