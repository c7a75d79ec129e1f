#pragma once
// A chorale piece as the robots sing it, whatever it was read from: a name, a
// tempo and the sung notes, each tagged with the part that sings it; and what
// does not depend on the source: gestures into notes, tied notes joined, the
// length of a piece, and which part each of several singers takes.
//
// Plain values and pure functions; any thread. Starts and registers must be
// numbers: a NaN stops the process ("beats are finite", "registers are
// finite"), since both readers only ever produce numbers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gaitd/sound/timbre.hpp"

namespace gaitd::chorale {

// Always ordered low to high.
enum class VoicePart : std::uint8_t { bass = 0, tenor = 1, alto = 2, soprano = 3 };
inline constexpr std::size_t PART_COUNT = 4;

// mm is a hum with the mouth closed.
enum class Vowel : std::uint8_t { ah = 0, eh = 1, ee = 2, oh = 3, oo = 4, mm = 5 };

// A note's loudness lies between ppp and ff.
inline constexpr double QUIETEST_LEVEL = 0.15;
inline constexpr double LOUDEST_LEVEL = 1.0;

struct ScoreNote {
  double start = 0.0;      // beats from the beginning of the piece
  double beats = 0.0;      // greater than zero from either reader
  double level = 0.0;      // QUIETEST_LEVEL ..= LOUDEST_LEVEL
  std::uint8_t pitch = 0;  // MIDI note number; 60 is C4
  Vowel vowel = Vowel::ah;
  VoicePart part = VoicePart::bass;

  bool operator==(const ScoreNote&) const = default;
};

struct Score {
  std::string name;              // as shown to people
  std::vector<ScoreNote> notes;  // by part, then by start
  double bpm = 60.0;             // raised to at least 1 wherever it is used

  bool operator==(const Score&) const = default;
};

// A pitch for each part, bass to soprano; none where that part does not sing.
using FourVoices = std::array<std::optional<std::uint8_t>, PART_COUNT>;

// The gestures of the text score language, in the order they are written.
struct Chord {
  FourVoices voices;
  double beats = 0.0;
  double level = 0.0;
  Vowel vowel = Vowel::ah;
};

// The voices enter one after another, `stagger` beats apart, soprano first
// when `top` is set, and all end together.
struct Build {
  FourVoices voices;
  double beats = 0.0;
  double stagger = 0.0;
  bool top = false;
  double level = 0.0;
  Vowel vowel = Vowel::ah;
};

struct SoloNote {
  double beats = 0.0;
  std::uint8_t pitch = 0;
  Vowel vowel = Vowel::ah;
};

// The soloist's notes over the other parts humming for the solo's whole length.
struct Solo {
  VoicePart soloist = VoicePart::soprano;
  std::vector<SoloNote> notes;
  FourVoices under;  // the soloist's own voice is never sung
  double level = 0.0;
  Vowel hum = Vowel::mm;
};

struct Rest {
  double beats = 0.0;
};

using Gesture = std::variant<Chord, Build, Solo, Rest>;

// The gestures' notes one after another from beat 0, finished.
Score flatten_gestures(std::span<const Gesture> gestures, std::string name, double bpm);

// The notes ordered by part, then by start (ties keep their order), and each
// note that continues the one before it in its part (same pitch and vowel,
// starting where it ends) joined to it, keeping that one's start and level.
Score finish_score(std::string name, std::vector<ScoreNote> notes, double bpm);

// From the start of the piece to the end of its last note; 0 without notes.
double score_length_beats(const Score& score);
double score_length_seconds(const Score& score);
// 60 / max(bpm, 1); a tempo that is not a number counts as 1 bpm.
double seconds_per_beat(double bpm);

// The parts n singers take, lowest singer first: soprano alone, bass and
// soprano for two, bass, alto and soprano for three, all four from four on.
std::vector<VoicePart> parts_for_singers(std::size_t singers);

// The part of each singer, in the order given: the singers ranked by register
// (equal registers in the order given) take `parts_for_singers` in turn, and
// every singer past the fourth sings soprano.
std::vector<VoicePart> assign_parts(std::span<const double> registers);

// A robot's voice as it sings one seat: the same timbre with a small detune
// and a small time offset of its own, drawn from the timbre's seed and the
// seat, so a robot always sings a given part the same way.
struct SeatVoice {
  sound::Timbre timbre;
  VoicePart seat = VoicePart::bass;
  double detune_cents = 0.0;  // -5 .. 5
  double offset_s = 0.0;      // -0.015 .. 0.015

  bool operator==(const SeatVoice&) const = default;
};

SeatVoice seat_voice(const sound::Timbre& timbre, VoicePart seat);

}  // namespace gaitd::chorale
