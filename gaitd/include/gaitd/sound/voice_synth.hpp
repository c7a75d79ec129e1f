#pragma once
// The singing voice: seven additive harmonics shaped by a `Timbre`, with
// vibrato, a slow random pitch drift, an optional wobble, roughness, breath
// noise and a soft saturation, rendered as mono samples at 48 kHz.
//
// The owner steers it with slowly changing targets (pitch, loudness, effort,
// vowel), which the voice follows sample by sample with one-pole smoothing;
// it starts silent at the timbre's own fundamental. Nothing is reset between
// render calls.
//
// Threading: one instance is owned and used by one thread (a voice's writer
// thread); no locks inside. `render` allocates nothing and rebuilds the
// harmonics at most once per 256 samples, only when a control drifted.
// Nothing can fail: arguments are clamped into their ranges.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gaitd/sound/rng.hpp"
#include "gaitd/sound/timbre.hpp"

namespace gaitd::sound {

inline constexpr double VOICE_SAMPLE_RATE = 48000.0;

class VoiceSynth {
 public:
  inline static constexpr std::size_t HARMONICS = 7;

  // Noise, drift and wobble rate come from Rng::for_use(timbre.seed, variant,
  // tag), so two voices of one timbre differ only in those.
  VoiceSynth(const Timbre& timbre, std::string_view tag, std::uint32_t variant);
  // The chorale's voice of one part ("chorale", the part as variant): calmer
  // vibrato, roughness, drift and breath.
  static VoiceSynth chorale(const Timbre& timbre, std::uint8_t part);
  // The theremin's and the ride's voice ("wheee"): half the vibrato and
  // roughness, and a wobble of half a semitone.
  static VoiceSynth wheee(const Timbre& timbre, std::uint32_t variant);

  // Pitch 30..16000 Hz, level and effort 0..1. A value that is not a number
  // leaves its target as it was.
  void set_target(double hz, double level, double effort);
  void set_level(double level);
  // Moves the formant by up to three harmonics either way: -3..3.
  void set_vowel(double shift);
  // A 12 dB per octave low-cut of the harmonics below `cutoff_hz` (on only
  // for a positive cutoff), the lost energy given back up to twice and taken
  // from the breath.
  void set_highpass(bool on, double cutoff_hz);

  // Fills every sample, each strictly inside (-1, 1).
  void render(std::span<float> out);

  double level() const { return level_; }
  double target_level() const { return target_level_; }
  double target_freq() const { return target_freq_; }
  double target_effort() const { return target_effort_; }
  double target_vowel() const { return target_vowel_; }
  // Harmonic 1 first.
  const std::array<double, HARMONICS>& harmonics() const { return harmonics_; }
  // How much breath the low-cut leaves, 0..1 (1 without it).
  double breath_scale() const { return breath_scale_; }

 private:
  void build();

  Timbre timbre_;
  rng::Rng rng_;
  std::array<double, HARMONICS> harmonics_{};
  float gain_ = 0.0F;
  double freq_, target_freq_;
  double level_ = 0.0, target_level_ = 0.0;
  double effort_ = 0.0, target_effort_ = 0.0;
  double vowel_ = 0.0, target_vowel_ = 0.0;
  double built_effort_ = 0.0, built_vowel_ = 0.0, built_freq_ = 0.0;
  bool highpass_on_ = false;
  double highpass_hz_ = 0.0;
  double phase_ = 0.0;
  double time_ = 0.0;
  double vibrato_semitones_, rough_depth_, jitter_semitones_;
  double breath_amount_;
  double breath_scale_ = 1.0;
  double wobble_hz_;
  double wobble_semitones_ = 0.0;
  float jitter_state_ = 0.0F, breath_state_ = 0.0F;
  std::uint32_t countdown_ = 0;
};

}  // namespace gaitd::sound
