/*
 * Streams a synthesised voice to a descriptor as 16-bit little-endian samples, steered by a
 * VoiceControl whose atomics are read once per block. write_voice repeats steer, render, convert
 * and paced write until steer declines or a write fails, then sets writer_ended. Once running goes
 * false, the steering callbacks aim for silence and carry on until the voice has faded, so it
 * tails off instead of being cut.
 */
#include "gaitd/sound/voice_writers.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "gaitd/sound/paced_pipe.hpp"

namespace gaitd::sound {
namespace {

constexpr std::uint32_t RATE = 48000;
// The last 8 % of every note is silent, so repeated notes are heard apart.
constexpr double NOTE_SOUNDING_PART = 0.92;
constexpr double CHORALE_LEVEL = 0.55;
constexpr double HUM_LEVEL = 0.65;
constexpr double SILENT_LEVEL = 0.0001;

// By vowel: ah, eh, ee, oh, oo, mm.
constexpr std::array<double, 6> VOWEL_SHIFT = {0.0, 1.0, 3.0, -1.0, -2.0, -2.0};
constexpr std::array<double, 6> VOWEL_EFFORT = {0.9, 0.65, 0.45, 0.55, 0.35, 0.05};

// The target drops at once but the smoothed level lags behind it, so both are tested.
bool faded(const VoiceSynth& synth) {
  return synth.target_level() <= 0.0 && synth.level() < SILENT_LEVEL;
}

// Renders and writes blocks while `steer` says go on.
template <class Steer>
void write_voice(VoiceSynth& synth, VoiceControl& control, int fd, Steer steer) {
  // The signal mask belongs to the calling thread, so it is set here, before the first write.
  block_pipe_signal();
  std::array<float, VOICE_BLOCK_SAMPLES> samples{};
  std::array<char, VOICE_BLOCK_SAMPLES * 2> bytes{};
  PacedPipe pipe(fd, RATE, VOICE_MAX_AHEAD_S);
  while (steer()) {
    synth.render(samples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Going through unsigned splits negative samples cleanly: -2 is 0xFFFE, written as FE FF.
      const auto x = static_cast<std::uint16_t>(pcm_sample(samples[i]));
      bytes[2 * i] = static_cast<char>(x & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(x >> 8);
    }
    if (!paced_write(pipe, std::string_view(bytes.data(), bytes.size()))) break;
  }
  control.writer_ended.store(true, std::memory_order_relaxed);
}

}  // namespace

std::int16_t pcm_sample(float s) {
  // Without the clamp, casting an out-of-range float would be undefined. The fraction is cut, so
  // 0.5 gives 16383.
  const float x = std::clamp(s * 32767.0F, -32768.0F, 32767.0F);
  return static_cast<std::int16_t>(x);
}

SungPart sung_part(const chorale::Score& score, std::uint8_t part, const chorale::SeatVoice& seat) {
  SungPart sung;
  for (const auto& note : score.notes) {
    if (static_cast<std::uint8_t>(note.part) == part) sung.notes.push_back(note);
  }
  sung.seconds_per_beat = chorale::seconds_per_beat(score.bpm);
  sung.time_offset_s = seat.offset_s;
  sung.pitch_ratio = std::pow(2.0, seat.detune_cents / 1200.0);
  return sung;
}

std::optional<SungTarget> sung_target(const SungPart& part, double position) {
  const double spb = part.seconds_per_beat;
  // The position is in beats; a positive offset makes this part sing late.
  const double now = spb * position - part.time_offset_s;
  // The end is exclusive, so where two notes meet only the later one matches.
  const auto note = std::ranges::find_if(part.notes, [&](const chorale::ScoreNote& n) {
    return spb * n.start <= now && now < spb * (n.start + n.beats);
  });
  if (note == part.notes.end()) return std::nullopt;
  const auto vowel =
      std::min<std::size_t>(static_cast<std::size_t>(note->vowel), VOWEL_SHIFT.size() - 1);
  const bool hum = note->vowel == chorale::Vowel::mm;
  SungTarget target;
  target.vowel_shift = VOWEL_SHIFT[vowel];
  // Pitch uses MIDI numbering, with 69 as 440 Hz: 57 gives 220 Hz before detuning.
  target.hz = 440.0 * std::pow(2.0, (note->pitch - 69.0) / 12.0) * part.pitch_ratio;
  const double into = now - spb * note->start;
  // A note lasting 1 s sounds for 0.92 s; after that a target is still returned, so pitch and
  // vowel hold through the gap.
  if (into < NOTE_SOUNDING_PART * spb * note->beats) {
    target.level = note->level * CHORALE_LEVEL * (hum ? HUM_LEVEL : 1.0);
  }
  target.effort = VOWEL_EFFORT[vowel];
  return target;
}

void theremin_writer(VoiceSynth synth, std::shared_ptr<VoiceControl> control, zorl::OwnedFd input) {
  write_voice(synth, *control, input.get(), [&] {
    const double a = control->a.load(std::memory_order_relaxed);
    const double c = control->c.load(std::memory_order_relaxed);
    if (control->running.load(std::memory_order_relaxed)) {
      synth.set_target(a, control->b.load(std::memory_order_relaxed), c);
      return true;
    }
    synth.set_target(a, 0.0, c);
    return !faded(synth);
  });
}

void chorale_writer(VoiceSynth synth, SungPart part, std::shared_ptr<VoiceControl> control,
                    zorl::OwnedFd input) {
  write_voice(synth, *control, input.get(), [&] {
    const bool running = control->running.load(std::memory_order_relaxed);
    const bool gate = control->b.load(std::memory_order_relaxed) > 0.5;
    const auto target = running && gate
                            ? sung_target(part, control->a.load(std::memory_order_relaxed))
                            : std::nullopt;
    if (target) {
      synth.set_vowel(target->vowel_shift);
      synth.set_target(target->hz, target->level, target->effort);
      return true;
    }
    // Only the level changes, so the tail fades on the pitch and vowel last set.
    synth.set_level(0.0);
    // While running, a closed gate or a rest keeps writing silence to the pipe; the loop ends only
    // after a stop and a finished fade.
    return running || !faded(synth);
  });
}

}  // namespace gaitd::sound
