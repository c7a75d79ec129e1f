#pragma once
// The two synthesized voices' writer threads: each renders its VoiceSynth in
// 480-sample blocks (10 ms at 48 kHz), writes them as signed 16-bit
// little-endian mono into its `aplay` child's input, at most 30 ms ahead of
// real time, and steers the synthesizer from its VoiceControl before every
// block. A writer ends when asked (running cleared) once its fade has died
// away, or at once when a write fails; ending closes the pipe, so `aplay`
// plays out and exits, and sets the record's `writer_ended`.
//
// Threading: each writer owns its synthesizer, notes and pipe; it shares only
// the control record with the control thread (relaxed atomic values).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gaitd/sound/score.hpp"
#include "gaitd/sound/sound_services.hpp"
#include "gaitd/sound/voice_synth.hpp"
#include "zorl/owned_fd.hpp"

namespace gaitd::sound {

inline constexpr std::size_t VOICE_BLOCK_SAMPLES = 480;
inline constexpr double VOICE_MAX_AHEAD_S = 0.03;

// s × 32767 in float arithmetic, limited to the 16-bit range, truncated.
std::int16_t pcm_sample(float s);

// One part of a score as one seat sings it.
struct SungPart {
  std::vector<chorale::ScoreNote> notes;  // of that part, in score order
  double seconds_per_beat = 1.0;
  double time_offset_s = 0.0;  // the seat's own lateness
  double pitch_ratio = 1.0;    // the seat's detune
};

// The singing of part `part` of `score` by `seat`.
SungPart sung_part(const chorale::Score& score, std::uint8_t part, const chorale::SeatVoice& seat);

// What the chorale voice sings at `position` beats: none between notes.
struct SungTarget {
  double hz = 0.0;
  double level = 0.0;
  double effort = 0.0;
  double vowel_shift = 0.0;
};
std::optional<SungTarget> sung_target(const SungPart& part, double position);

// Bodies of the threads "theremin" and "chorale".
void theremin_writer(VoiceSynth synth, std::shared_ptr<VoiceControl> control, zorl::OwnedFd input);
void chorale_writer(VoiceSynth synth, SungPart part, std::shared_ptr<VoiceControl> control,
                    zorl::OwnedFd input);

}  // namespace gaitd::sound
