/*
 * Pins the mapping from a 32-bit seed to a timbre. Two seeds are compared exactly with stored
 * values, then the first 100,000 seeds are swept to hold the listed fields inside their bounds and
 * to show that the formant choice is spread out. The bounds matter to the synthesizer tests, which
 * build their extreme timbres from them. A change in the order or number of random draws would
 * show up in the first test even if the ranges still held.
 */
#include "gaitd/sound/timbre.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaitd::sound {
namespace {

// Drawn by voice_golden.py from the same formulas, to the last bit.
TEST(Timbre, SeedsGiveTheirVoicesToTheLastBit) {
  struct Case {
    std::uint32_t seed;
    Timbre timbre;
  };
  // Designated initializers must follow the order in which Timbre declares its fields, so
  // reordering the struct breaks this table at compile time.
  const std::vector<Case> cases = {
      {0,
       {.base_hz = 232.191558387846,
        .register_shift = -0.09420856279066125,
        .theremin_span = 0.40916440714772295,
        .aux1 = -0.00945986263233789,
        .brightness = 0.06028261977987294,
        .tilt = 2.6001463586222506,
        .low_boost = 0.8609579270815324,
        .even_odd = -0.41022865467759617,
        .formant_harmonic = 1,
        .formant_gain = 0.44033085546385214,
        .vibrato_hz = 3.8964259297299497,
        .vibrato_semitones = 0.07295582794696223,
        .jitter_semitones = 0.060019905497605205,
        .breath = 0.019736783000736644,
        .rough_depth = 0.5202779769643386,
        .rough_hz = 41.16459266031272,
        .rough_amount = 0.21298053497555633,
        .aux2 = 10.59832366769962,
        .aux3 = 0.5643538274213478,
        .aux4 = 0.27699470037369867,
        .aux5 = 0.8722221837933731,
        .seed = 0}},
      {3128432319,
       {.base_hz = 294.41088853242644,
        .register_shift = 0.9664743109920299,
        .theremin_span = 1.0850826372309093,
        .aux1 = -0.9505004572853757,
        .brightness = 0.5465617038595608,
        .tilt = 1.9996305205011766,
        .low_boost = 0.15406731487888375,
        .even_odd = -0.86882001923272,
        .formant_harmonic = 5,
        .formant_gain = 0.37543860841808324,
        .vibrato_hz = 6.77218839758077,
        .vibrato_semitones = 0.5140432757913463,
        .jitter_semitones = 0.13093803150937833,
        .breath = 0.19861348800068754,
        .rough_depth = 0.6790895515373914,
        .rough_hz = 23.439178913059813,
        .rough_amount = 0.6814770051575656,
        .aux2 = 10.41466817193774,
        .aux3 = 1.0730262000440658,
        .aux4 = 0.015673039987327497,
        .aux5 = 0.8691988114210791,
        .seed = 3128432319}},
  };
  // The doubles are compared without a tolerance: one robot's voice must come out the same
  // wherever it is computed, and a rounding difference counts as a failure.
  for (const auto& c : cases) {
    EXPECT_EQ(Timbre::from_seed(c.seed), c.timbre) << c.seed;
    EXPECT_EQ(Timbre::from_seed(c.seed), Timbre::from_seed(c.seed)) << c.seed;
  }
  EXPECT_NE(Timbre::from_seed(0), Timbre::from_seed(1));
}

TEST(Timbre, EveryFieldStaysInItsRangeOverManySeeds) {
  struct Range {
    const char* name;
    // A pointer to member lets one loop check many fields. It can name only double fields, so the
    // integer formant_harmonic is checked separately below.
    double Timbre::*field;
    double lo, hi;
  };
  const std::vector<Range> ranges = {
      {"base_hz", &Timbre::base_hz, 110, 620},
      {"register_shift", &Timbre::register_shift, -1.4, 1.4},
      {"theremin_span", &Timbre::theremin_span, 0.4, 1.2},
      {"brightness", &Timbre::brightness, 0.05, 0.55},
      {"tilt", &Timbre::tilt, 1.4, 2.8},
      {"low_boost", &Timbre::low_boost, 0.1, 1.0},
      {"even_odd", &Timbre::even_odd, -1, 1},
      {"formant_gain", &Timbre::formant_gain, 0, 1.4},
      {"vibrato_hz", &Timbre::vibrato_hz, 3.5, 9.5},
      {"vibrato_semitones", &Timbre::vibrato_semitones, 0, 0.7},
      {"jitter_semitones", &Timbre::jitter_semitones, 0.03, 0.35},
      {"breath", &Timbre::breath, 0, 0.3},
      {"rough_depth", &Timbre::rough_depth, 0.2, 1.0},
      {"rough_hz", &Timbre::rough_hz, 18, 55},
      {"rough_amount", &Timbre::rough_amount, 0.15, 0.7},
  };
  // Indexed by the harmonic itself, so slots 1 to 5 are used and slot 0 stays empty. The
  // assertions on formant_harmonic come before the increment and keep the index inside the vector.
  std::vector<int> formants(7, 0);
  int lowest_voices = 0;
  for (std::uint32_t seed = 0; seed < 100'000; ++seed) {
    const Timbre t = Timbre::from_seed(seed);
    for (const auto& r : ranges) {
      ASSERT_GE(t.*r.field, r.lo) << r.name << " of seed " << seed;
      ASSERT_LE(t.*r.field, r.hi) << r.name << " of seed " << seed;
    }
    ASSERT_GE(t.formant_harmonic, 1) << seed;
    ASSERT_LE(t.formant_harmonic, 5) << seed;
    ++formants[static_cast<std::size_t>(t.formant_harmonic)];
    // Exact equality works because a base that would fall lower is set to exactly 110.0, while an
    // unclamped draw would hardly ever land on that value.
    if (t.base_hz == 110.0) ++lowest_voices;
  }
  // An even choice among five harmonics gives about 20,000 each, with a spread of roughly 126, so
  // 15,000 fails only on a real bias.
  for (std::size_t f = 1; f <= 5; ++f) EXPECT_GT(formants[f], 15'000) << "formant " << f;
  // A low register with a low base goes below 110 Hz and is held there.
  EXPECT_GT(lowest_voices, 0);
}

}  // namespace
}  // namespace gaitd::sound
