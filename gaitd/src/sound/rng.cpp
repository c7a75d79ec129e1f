/*
 * Produces repeatable random numbers: a seed is stretched into four state words, and the uniform
 * and Gaussian draws step that one shared state. What a draw returns depends on the draws before
 * it, so reordering calls changes the values that follow.
 */
#include "gaitd/sound/rng.hpp"

#include <bit>
#include <cmath>
#include <numbers>

namespace gaitd::sound::rng {
namespace {

constexpr std::array<std::uint32_t, 256> CRC32_TABLE = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < table.size(); ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (const char byte : bytes)
    c = CRC32_TABLE[(c ^ static_cast<std::uint8_t>(byte)) & 0xFFU] ^ (c >> 8);
  return ~c;
}

}  // namespace

Rng Rng::from_seed(std::uint64_t x) {
  std::array<std::uint64_t, 4> s{};
  for (auto& word : s) {
    x += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    word = z ^ (z >> 31);
  }
  return Rng(s);
}

Rng Rng::for_use(std::uint32_t seed, std::uint32_t variant, std::string_view tag) {
  const std::uint32_t x = crc32(tag) ^ (variant * 0x9E3779B1U) ^ (seed * 1000003U);
  return from_seed(x);
}

std::uint64_t Rng::next_u64() {
  const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = std::rotl(s_[3], 45);
  return result;
}

double Rng::next_f64() {
  // The top 53 bits fit a double exactly, giving multiples of 2^-53 from 0 up to but not including
  // 1.
  return static_cast<double>(next_u64() >> 11) * 0x1.0p-53;
}

double Rng::range(double lo, double hi) {
  return lo + (hi - lo) * next_f64();
}

float Rng::gauss() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // Box-Muller turns two uniforms into two normals; the sine one is kept, so the next call draws
  // nothing. 1 - u1 lies in (0, 1], which keeps the logarithm finite.
  const double u1 = next_f64();
  const double u2 = next_f64();
  const double r = std::sqrt(-2.0 * std::log(1.0 - u1));
  const double angle = 2.0 * std::numbers::pi * u2;
  spare_ = static_cast<float>(r * std::sin(angle));
  has_spare_ = true;
  return static_cast<float>(r * std::cos(angle));
}

}  // namespace gaitd::sound::rng
