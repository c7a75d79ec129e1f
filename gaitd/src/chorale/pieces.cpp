/*
 * Gives access to the built-in pieces by number, parsing the embedded bytes anew on each request.
 * Piece 1 is a text score and the others are MIDI scores. An embedded score that fails to parse is
 * treated as a broken build and stops the program, while an unknown number merely yields no score.
 */
#include "gaitd/chorale/pieces.hpp"

#include <fmt/format.h>

#include <string_view>

#include "embedded_pieces.hpp"
#include "gaitd/chorale/midi_score.hpp"
#include "gaitd/chorale/text_score.hpp"
#include "kinematics/precondition.hpp"

namespace gaitd::chorale {
namespace {

// Must match the highest case in piece_score, with no gaps from 1 up: piece_names dereferences the
// result for each number in that range.
constexpr Piece LAST_PIECE = 3;

// The reader names every MIDI score "imported"; the piece has a name of its own.
Score midi_piece(std::span<const std::uint8_t> bytes, std::string name) {
  auto read = parse_midi_score(bytes);
  if (!read) kinematics::stop("the embedded MIDI score must parse: " + read.error().debug());
  read->score.name = std::move(name);
  return std::move(read->score);
}

}  // namespace

Score default_piece() {
  const auto& bytes = embedded::wistful_score;
  auto read =
      parse_text_score(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!read) kinematics::stop("the embedded default score must parse: " + read.error().debug());
  return std::move(*read);
}

Score strut_piece() {
  return midi_piece(embedded::zorl_strut_midi, "zorl-strut");
}

Score second_midi_piece() {
  return midi_piece(embedded::evening_hymn_midi, "evening-hymn");
}

std::optional<Score> piece_score(Piece piece) {
  switch (piece) {
    case 1:
      return default_piece();
    case 2:
      return strut_piece();
    case 3:
      return second_midi_piece();
    default:
      return std::nullopt;
  }
}

std::string piece_names() {
  std::string names;
  for (Piece piece = 1; piece <= LAST_PIECE; ++piece) {
    if (!names.empty()) names += ", ";
    names += fmt::format("{} ({})", piece, piece_score(piece)->name);
  }
  return names;
}

}  // namespace gaitd::chorale
