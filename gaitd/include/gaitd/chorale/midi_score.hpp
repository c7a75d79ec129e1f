#pragma once
// Standard MIDI Files as chorale scores: the notes of every track and channel,
// four of them made the bass, tenor, alto and soprano (by track name where it
// says so, else by pitch), ticks turned into beats and velocities into levels.
// Everything a chorale does not need is skipped.
//
// Pure; any thread. Any bytes give a score or an error; no read goes past the
// end of the data, and nothing partial is returned.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "gaitd/sound/score.hpp"

namespace gaitd::chorale {

struct MidiError {
  enum class Kind {
    not_midi,      // shorter than a header, or no "MThd"
    truncated,     // the data ends inside a chunk or an event
    smpte_timing,  // a time division in frames, not beats
    no_notes,
  };
  Kind kind = Kind::not_midi;
  std::size_t at = 0;  // truncated: the offset at which reading stopped

  // "NotMidi", "Truncated { at: 22 }", "SmpteTiming", "NoNotes"
  std::string debug() const;

  bool operator==(const MidiError&) const = default;
};

struct MidiScore {
  Score score;  // named "imported", at the file's first tempo
  std::vector<std::string> warnings;
};

std::expected<MidiScore, MidiError> parse_midi_score(std::span<const std::uint8_t> bytes);

}  // namespace gaitd::chorale
