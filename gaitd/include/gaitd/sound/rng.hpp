#pragma once
// The voice's deterministic random generator: xoshiro256++ seeded by
// SplitMix64, with a cached second normal deviate. The same seed gives the
// same numbers on every robot and every build, which is what keeps a robot's
// voice its own; nothing here may change the order or the arithmetic.
//
// A value type owned by one thread (a synthesizer, or one computation).
// Every call is cheap and allocates nothing: the synthesizer draws per sample.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gaitd::sound::rng {

class Rng {
 public:
  // The four state words are four SplitMix64 outputs from x.
  static Rng from_seed(std::uint64_t x);
  // A generator for one use of a voice: seeded from CRC-32(tag) (reflected,
  // polynomial 0xEDB88320; 0 for an empty tag) XOR variant·0x9E3779B1 XOR
  // seed·1000003, in 32-bit wrapping arithmetic.
  static Rng for_use(std::uint32_t seed, std::uint32_t variant, std::string_view tag);

  std::uint64_t next_u64();
  // Uniform in [0, 1): the top 53 bits of next_u64.
  double next_f64();
  // lo + (hi − lo)·next_f64: one draw.
  double range(double lo, double hi);
  // One draw; `list` must not be empty.
  template <class T>
  const T& choose(std::span<const T> list) {
    return list[static_cast<std::size_t>(next_f64() * static_cast<double>(list.size()))];
  }
  // A standard normal deviate. Draws two next_f64 for a pair (Box–Muller) and
  // returns its second value, cached, on the following call.
  float gauss();

  const std::array<std::uint64_t, 4>& state() const { return s_; }

 private:
  explicit Rng(const std::array<std::uint64_t, 4>& s) : s_(s) {}

  bool has_spare_ = false;
  float spare_ = 0.0F;
  std::array<std::uint64_t, 4> s_;
};

}  // namespace gaitd::sound::rng
