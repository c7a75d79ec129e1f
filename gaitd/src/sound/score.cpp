/*
 * Turns a sequence of gestures into a flat list of timed notes, and shares out parts and small
 * tuning offsets among singers. flatten_gestures feeds the gestures to a NoteWriter, whose running
 * beat position places each one after the last; finish_score then sorts by part and start and
 * joins notes that continue one another. The sort has to come first, since joining compares
 * neighbours only.
 */
#include "gaitd/sound/score.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ranges>
#include <utility>

#include "gaitd/sound/rng.hpp"
#include "kinematics/precondition.hpp"

namespace gaitd::chorale {
namespace {

// Notes closer than this are heard as one continuing the other.
constexpr double TIE_TOLERANCE_BEATS = 1e-6;

VoicePart part_at(std::size_t index) {
  return static_cast<VoicePart>(index);
}

// t_ is the beat at which the next gesture starts: a gesture's notes are placed from there, and t_
// then moves on by its full length.
class NoteWriter {
 public:
  void chord(const Chord& chord) {
    for (std::size_t p = 0; p < PART_COUNT; ++p) {
      if (chord.voices[p]) add(t_, chord.beats, chord.level, *chord.voices[p], chord.vowel, p);
    }
    t_ += chord.beats;
  }

  void build(const Build& build) {
    std::vector<std::size_t> entering;
    for (std::size_t p = 0; p < PART_COUNT; ++p) {
      if (build.voices[p]) entering.push_back(p);
    }
    // Voices enter in index order, or from the highest index down when top is set.
    if (build.top) std::ranges::reverse(entering);
    for (std::size_t i = 0; i < entering.size(); ++i) {
      // Voices start apart but end together: with 4 beats and a stagger of 0.5, the third starts
      // at beat 1 and lasts 3. One whose delay uses up the whole build is left out.
      const double late = static_cast<double>(i) * build.stagger;
      const double beats = build.beats - late;
      if (!(beats > 0.0)) continue;
      const std::size_t p = entering[i];
      add(t_ + late, beats, build.level, *build.voices[p], build.vowel, p);
    }
    t_ += build.beats;
  }

  void solo(const Solo& solo) {
    const double total =
        std::accumulate(solo.notes.begin(), solo.notes.end(), 0.0,
                        [](double sum, const SoloNote& n) { return sum + n.beats; });
    // The other parts hold one note for the summed length of the solo; a pitch given for the
    // soloist's own part is ignored.
    for (std::size_t p = 0; p < PART_COUNT; ++p) {
      if (part_at(p) != solo.soloist && solo.under[p]) {
        add(t_, total, solo.level, *solo.under[p], solo.hum, p);
      }
    }
    double at = t_;
    for (const SoloNote& note : solo.notes) {
      add(at, note.beats, solo.level, note.pitch, note.vowel,
          static_cast<std::size_t>(solo.soloist));
      at += note.beats;
    }
    t_ += total;
  }

  void rest(const Rest& rest) { t_ += rest.beats; }

  std::vector<ScoreNote> take() { return std::move(notes_); }

 private:
  void add(double start, double beats, double level, std::uint8_t pitch, Vowel vowel,
           std::size_t part) {
    notes_.push_back({start, beats, level, pitch, vowel, part_at(part)});
  }

  double t_ = 0.0;
  std::vector<ScoreNote> notes_;
};

// Level is not compared, so a joined note keeps the level of its first piece.
bool continues(const ScoreNote& kept, const ScoreNote& note) {
  return kept.part == note.part && kept.pitch == note.pitch && kept.vowel == note.vowel &&
         std::abs(note.start - (kept.start + kept.beats)) < TIE_TOLERANCE_BEATS;
}

}  // namespace

Score flatten_gestures(std::span<const Gesture> gestures, std::string name, double bpm) {
  NoteWriter writer;
  for (const Gesture& gesture : gestures) {
    std::visit(
        [&writer](const auto& g) {
          using G = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<G, Chord>) writer.chord(g);
          if constexpr (std::is_same_v<G, Build>) writer.build(g);
          if constexpr (std::is_same_v<G, Solo>) writer.solo(g);
          if constexpr (std::is_same_v<G, Rest>) writer.rest(g);
        },
        gesture);
  }
  return finish_score(std::move(name), writer.take(), bpm);
}

Score finish_score(std::string name, std::vector<ScoreNote> notes, double bpm) {
  // A NaN start would break the strict ordering that the sort relies on.
  kinematics::require(
      std::ranges::none_of(notes, [](const ScoreNote& n) { return std::isnan(n.start); }),
      "beats are finite");
  std::ranges::stable_sort(notes, [](const ScoreNote& a, const ScoreNote& b) {
    return std::pair(a.part, a.start) < std::pair(b.part, b.start);
  });
  std::vector<ScoreNote> joined;
  joined.reserve(notes.size());
  for (const ScoreNote& note : notes) {
    if (!joined.empty() && continues(joined.back(), note)) {
      joined.back().beats += note.beats;
    } else {
      joined.push_back(note);
    }
  }
  return Score{std::move(name), std::move(joined), bpm};
}

double score_length_beats(const Score& score) {
  double end_beats = 0.0;
  for (const ScoreNote& note : score.notes)
    end_beats = std::max(end_beats, note.start + note.beats);
  return end_beats;
}

double score_length_seconds(const Score& score) {
  return score_length_beats(score) * seconds_per_beat(score.bpm);
}

double seconds_per_beat(double bpm) {
  // NaN needs its own test because std::max(NaN, 1.0) returns NaN. Tempos below 1, zero and
  // negatives included, count as 1 and give 60 s.
  return std::isnan(bpm) ? 60.0 : 60.0 / std::max(bpm, 1.0);
}

SeatVoice seat_voice(const sound::Timbre& timbre, VoicePart seat) {
  // Seeded by timbre and seat, so the same pair gets the same offsets each time; detune must stay
  // the first draw to keep them.
  auto rng =
      sound::rng::Rng::for_use(timbre.seed, static_cast<std::uint32_t>(seat), "chorale-seat");
  const double detune = rng.range(-5.0, 5.0);
  const double offset = rng.range(-0.015, 0.015);
  return SeatVoice{timbre, seat, detune, offset};
}

std::vector<VoicePart> parts_for_singers(std::size_t singers) {
  using enum VoicePart;
  switch (singers) {
    case 0:
      return {};
    case 1:
      return {soprano};
    case 2:
      return {bass, soprano};
    case 3:
      return {bass, alto, soprano};
    default:
      return {bass, tenor, alto, soprano};
  }
}

std::vector<VoicePart> assign_parts(std::span<const double> registers) {
  kinematics::require(std::ranges::none_of(registers, [](double r) { return std::isnan(r); }),
                      "registers are finite");
  std::vector<std::size_t> ranked(registers.size());
  std::iota(ranked.begin(), ranked.end(), 0);
  // Ranks singers from the lowest register up, equal ones in input order. Registers {1, -1, 0}
  // rank as {1, 2, 0}, which assigns soprano, bass, alto.
  std::ranges::stable_sort(ranked, {}, [&](std::size_t i) { return registers[i]; });
  const std::vector<VoicePart> parts = parts_for_singers(registers.size());
  // Singers ranked beyond the fourth keep this soprano default.
  std::vector<VoicePart> assigned(registers.size(), VoicePart::soprano);
  for (std::size_t rank = 0; rank < ranked.size() && rank < parts.size(); ++rank) {
    assigned[ranked[rank]] = parts[rank];
  }
  return assigned;
}

}  // namespace gaitd::chorale
