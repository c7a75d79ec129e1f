#pragma once
// What every score a reader returns must hold, whatever it was read from:
// notes by part, then by start, each of positive length, a level in range and
// a MIDI pitch. A broken property aborts, so the driver keeps the input.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "gaitd/sound/score.hpp"

inline void check_score(const gaitd::chorale::Score& score) {
  using namespace gaitd::chorale;
  const ScoreNote* before = nullptr;
  for (const ScoreNote& note : score.notes) {
    const bool ordered = before == nullptr ||
                         std::pair(before->part, before->start) <= std::pair(note.part, note.start);
    if (!ordered || !(note.beats > 0.0) || note.level < QUIETEST_LEVEL ||
        note.level > LOUDEST_LEVEL || note.pitch > 127 ||
        static_cast<unsigned>(note.part) >= PART_COUNT) {
      std::fprintf(
          stderr, "a score note breaks the model: start %g beats %g level %g pitch %u part %u\n",
          note.start, note.beats, note.level, note.pitch, static_cast<unsigned>(note.part));
      std::abort();
    }
    before = &note;
  }
}
