#pragma once
// The pieces every robot can sing without a file on disk, named by number
// between robots, by the operator and by ZORL_CHORALE_PIECE: 1 wistful (a
// text score), 2 zorl-strut and 3 evening-hymn (MIDI files).
//
// Each call reads the piece again from the program's own bytes; nothing is
// cached. Any thread. The embedded sources always read: should one ever fail,
// the process stops with the reader's error ("the embedded default score must
// parse", "the embedded MIDI score must parse").
#include <cstdint>
#include <optional>
#include <string>

#include "gaitd/sound/score.hpp"

namespace gaitd::chorale {

// A built-in piece's number; 0 on the wire means none.
using Piece = std::uint8_t;

Score default_piece();      // 1, wistful
Score strut_piece();        // 2, zorl-strut
Score second_midi_piece();  // 3, evening-hymn

// The score of a built-in piece; none for a number this build lacks, 0 too.
std::optional<Score> piece_score(Piece piece);

// "1 (wistful), 2 (zorl-strut), 3 (evening-hymn)"
std::string piece_names();

}  // namespace gaitd::chorale
