/*
 * Generates a voice sample by sample as a sum of harmonics, with vibrato, jitter, wobble,
 * roughness and breath noise. The target setters only store where to go; render glides the live
 * values there and periodically lets build recompute the harmonic amplitudes once they have
 * drifted far enough. One generator, seeded from timbre, tag and variant, supplies the wobble rate
 * and the noise, so the same calls in the same order give the same sound.
 */
#include "gaitd/sound/voice_synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gaitd::sound {
namespace {

constexpr double TAU = 2.0 * std::numbers::pi;
constexpr double SAMPLE_PERIOD = 1.0 / VOICE_SAMPLE_RATE;
constexpr std::uint32_t BUILD_CHECK_SAMPLES = 256;
// 12 / (20·log10 2): 12 dB per octave below the cutoff.
constexpr double LOW_CUT_EXPONENT = 1.9931568282231007;

// 1 − exp(−1 / (48000·τ)) for τ = 45, 60 and 30 ms.
constexpr double FREQ_SMOOTHING = 0.0004628558121466675;
constexpr double EFFORT_SMOOTHING = 0.00034716194756290175;
constexpr double LEVEL_SMOOTHING = 0.0006942033737078468;
constexpr double VOWEL_SMOOTHING = EFFORT_SMOOTHING;
constexpr float DRIFT_SMOOTHING = 0.00715203583240509F;
constexpr float BREATH_POLE = 0.9930812F;
constexpr float BREATH_GAIN = 0.029357381F;

// A target taken from the owner; a NaN would stick in the smoothing and
// silence the voice for good, so it keeps the target it had.
double clamped_target(double value, double lo, double hi, double previous) {
  return std::isnan(value) ? previous : std::clamp(value, lo, hi);
}

// 2^(semitones/12), exactly 1 for no shift.
double pitch_factor(double semitones) {
  return semitones == 0.0 ? 1.0 : std::pow(2.0, semitones / 12.0);
}

}  // namespace

// The wobble rate, 4.5 to 7.5 Hz, is the first draw from rng_. Members are initialised in
// declaration order, so rng_ has to be declared before wobble_hz_.
VoiceSynth::VoiceSynth(const Timbre& timbre, std::string_view tag, std::uint32_t variant)
    : timbre_(timbre),
      rng_(rng::Rng::for_use(timbre.seed, variant, tag)),
      freq_(timbre.base_hz),
      target_freq_(timbre.base_hz),
      vibrato_semitones_(timbre.vibrato_semitones),
      rough_depth_(timbre.rough_depth),
      jitter_semitones_(timbre.jitter_semitones),
      breath_amount_(0.5 * timbre.breath),
      wobble_hz_(4.5 + 3.0 * rng_.next_f64()) {
  build();
}

VoiceSynth VoiceSynth::chorale(const Timbre& timbre, std::uint8_t part) {
  VoiceSynth voice(timbre, "chorale", part);
  voice.vibrato_semitones_ = 0.3 * timbre.vibrato_semitones;
  voice.rough_depth_ = 0.35 * timbre.rough_depth;
  voice.jitter_semitones_ = 0.3 * timbre.jitter_semitones;
  voice.breath_amount_ = 0.15 * timbre.breath;
  voice.wobble_semitones_ = 0.0;
  return voice;
}

VoiceSynth VoiceSynth::wheee(const Timbre& timbre, std::uint32_t variant) {
  VoiceSynth voice(timbre, "wheee", variant);
  voice.vibrato_semitones_ = 0.5 * timbre.vibrato_semitones;
  voice.rough_depth_ = 0.5 * timbre.rough_depth;
  voice.jitter_semitones_ = timbre.jitter_semitones;
  voice.breath_amount_ = 0.5 * timbre.breath;
  voice.wobble_semitones_ = 0.5;
  return voice;
}

void VoiceSynth::set_target(double hz, double level, double effort) {
  target_freq_ = clamped_target(hz, 30.0, 16000.0, target_freq_);
  target_level_ = clamped_target(level, 0.0, 1.0, target_level_);
  target_effort_ = clamped_target(effort, 0.0, 1.0, target_effort_);
}

void VoiceSynth::set_level(double level) {
  target_level_ = clamped_target(level, 0.0, 1.0, target_level_);
}

void VoiceSynth::set_vowel(double shift) {
  target_vowel_ = clamped_target(shift, -3.0, 3.0, target_vowel_);
}

void VoiceSynth::set_highpass(bool on, double cutoff_hz) {
  highpass_hz_ = cutoff_hz;
  // A zero, negative or NaN cutoff switches the filter off, so build never divides by it.
  highpass_on_ = on && cutoff_hz > 0.0;
  build();
}

void VoiceSynth::build() {
  const double e = std::clamp(effort_, 0.0, 1.0);
  // More effort means a flatter, brighter spectrum: a tilt of 2.0 falls to 1.2 at full effort,
  // with 0.8 as the floor.
  const double p = std::max(timbre_.tilt - 0.8 * e, 0.8);
  const double formant =
      std::clamp(std::round(static_cast<double>(timbre_.formant_harmonic) + vowel_), 1.0, 7.0);
  const double balance = timbre_.even_odd;
  const bool even_ahead = balance >= 0.0;  // false for NaN too
  // A balance of 0.5 adds 0.2 to even harmonics and -0.1 to odd ones; -0.5 adds -0.15 and 0.2.
  const double even_weight = even_ahead ? 0.4 * balance : 0.3 * balance;
  const double odd_weight = even_ahead ? -0.2 * balance : -0.4 * balance;

  std::array<double, HARMONICS> a{};
  for (std::size_t i = 0; i < HARMONICS; ++i) {
    const double k = static_cast<double>(i + 1);
    const double tilted = std::pow(k, -p);
    double amplitude = tilted;
    if (k == formant) amplitude += 1.5 * timbre_.formant_gain * tilted;
    amplitude += (i + 1) % 2 == 0 ? even_weight : odd_weight;
    if (i == 1 || i == 2) amplitude += 0.6 * timbre_.low_boost;
    amplitude += timbre_.brightness * std::pow(k / 7.0, 1.5);
    // The weights can push a weak harmonic below zero, which would flip its phase, so it stops at
    // 0; the fundamental keeps at least 0.7.
    a[i] = std::max(amplitude, i == 0 ? 0.7 : 0.0);
  }
  double s1 = 0.0;
  for (const double amplitude : a) s1 += amplitude;
  // Scales the harmonic sum to 0.62 at most: amplitudes adding up to 3.1 give a gain of 0.2.
  gain_ = 0.62F / static_cast<float>(std::max(s1, 0.000001));
  breath_scale_ = 1.0;

  if (highpass_on_) {
    double s2 = 0.0;
    for (std::size_t i = 0; i < HARMONICS; ++i) {
      const double k = static_cast<double>(i + 1);
      // A harmonic at half the cutoff is scaled by about 0.25, while those at or above it are
      // unchanged.
      a[i] *= std::pow(std::min(k * freq_ / highpass_hz_, 1.0), LOW_CUT_EXPONENT);
      s2 += a[i];
    }
    if (s2 > 0.000000001) {
      // Makes up the level lost to the filter, but at most doubles it: with s1 = 3 and s2 = 1, m
      // is 2 and the breath is scaled to 2/3 to match.
      const double m = std::min(s1 / s2, 2.0);
      for (double& amplitude : a) amplitude *= m;
      breath_scale_ = std::clamp(s2 * m / s1, 0.0, 1.0);
    }
  }
  built_effort_ = effort_;
  built_vowel_ = vowel_;
  built_freq_ = freq_;
  harmonics_ = a;
}

void VoiceSynth::render(std::span<float> out) {
  const double b = breath_amount_ * breath_scale_;
  const double r = 0.5 * timbre_.rough_amount * rough_depth_;
  const float breath_weight = static_cast<float>(b);
  for (float& sample : out) {
    const double t = time_;
    // Looking only every 256 samples, about 5.3 ms, keeps the pow calls in build off the
    // per-sample path.
    if (countdown_ == 0) {
      if (std::abs(effort_ - built_effort_) > 0.005 || std::abs(vowel_ - built_vowel_) > 0.02 ||
          (highpass_on_ && std::abs(freq_ - built_freq_) > 0.01 * std::abs(built_freq_))) {
        build();
      }
      countdown_ = BUILD_CHECK_SAMPLES;
    }
    --countdown_;

    // Each sample closes a fixed share of the gap, so a jump in target becomes a glide; the
    // frequency covers about 63 % of it in 45 ms.
    freq_ += (target_freq_ - freq_) * FREQ_SMOOTHING;
    effort_ += (target_effort_ - effort_) * EFFORT_SMOOTHING;
    level_ += (target_level_ - level_) * LEVEL_SMOOTHING;
    vowel_ += (target_vowel_ - vowel_) * VOWEL_SMOOTHING;

    const double vibrato =
        pitch_factor(vibrato_semitones_ * std::sin(TAU * timbre_.vibrato_hz * t));
    // Drawn on every sample, so the noise sequence never depends on the depths.
    const float g = rng_.gauss();
    jitter_state_ += (g - jitter_state_) * DRIFT_SMOOTHING;
    const double drift = pitch_factor(jitter_semitones_ * jitter_state_);
    const double wobble = pitch_factor(wobble_semitones_ * std::sin(TAU * wobble_hz_ * t));

    phase_ += TAU * freq_ * vibrato * drift * wobble / VOICE_SAMPLE_RATE;
    // One subtraction is enough while the shifted frequency is below the sample rate. Dropping a
    // full turn leaves the integer harmonics continuous.
    if (phase_ >= TAU) phase_ -= TAU;

    double s = 0.0;
    for (std::size_t i = 0; i < HARMONICS; ++i) {
      if (harmonics_[i] != 0.0) s += harmonics_[i] * std::sin(static_cast<double>(i + 1) * phase_);
    }
    float x = gain_ * static_cast<float>(s);
    if (r > 0.01) {
      // Swings the amplitude between 1 and 1 - r at the roughness rate.
      x *= static_cast<float>(1.0 - r * (0.5 * std::sin(TAU * timbre_.rough_hz * t) + 0.5));
    }
    if (b > 0.0) {
      const float n = rng_.gauss();
      breath_state_ = breath_state_ * BREATH_POLE + n;
      x += breath_state_ * breath_weight * BREATH_GAIN;
    }
    // tanh rounds off peaks smoothly and bounds the output to -1 to 1, however large the sum.
    sample = static_cast<float>(std::tanh(x * level_));
    time_ += SAMPLE_PERIOD;
  }
}

}  // namespace gaitd::sound
