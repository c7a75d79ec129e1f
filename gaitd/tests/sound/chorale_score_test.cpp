// The score model: gestures into notes, tied notes, length and parts.
#include "gaitd/sound/score.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gaitd::chorale {
namespace {

using enum VoicePart;

// Timing and part only, so that a test can compare a whole score without spelling out pitch, level
// and vowel.
struct Sung {
  double start;
  double beats;
  VoicePart part;
  bool operator==(const Sung&) const = default;
};

std::vector<Sung> sung(const Score& score) {
  std::vector<Sung> out;
  for (const ScoreNote& n : score.notes) out.push_back({n.start, n.beats, n.part});
  return out;
}

Score flatten(std::vector<Gesture> gestures) {
  // The tempo of 60 has no bearing on the results compared here, which stay in beats.
  return flatten_gestures(gestures, "test", 60);
}

TEST(ChoraleScore, ABuildEntersVoiceByVoiceAndSkipsAbsentOnes) {
  const FourVoices voices = {48, std::nullopt, 60, 64};
  const Score up = flatten({Build{voices, 4, 1, false, 0.7, Vowel::oo}});
  // Entries are one beat apart and all last until beat 4, hence 4, 3 and 2 beats. The absent tenor
  // takes no turn, so the alto enters at 1, not 2.
  EXPECT_EQ(sung(up), (std::vector<Sung>{{0, 4, bass}, {1, 3, alto}, {2, 2, soprano}}));
  const Score down = flatten({Build{voices, 4, 1, true, 0.7, Vowel::oo}});
  // The flag turns the order of entry round, while the notes are still listed from bass to
  // soprano.
  EXPECT_EQ(sung(down), (std::vector<Sung>{{2, 2, bass}, {1, 3, alto}, {0, 4, soprano}}));
  // Entering after the end, the soprano is not sung at all.
  const Score late = flatten({Build{{48, 55, 60, 64}, 2, 0.75, false, 0.7, Vowel::ah}});
  // The entries fall at 0, 0.75, 1.5 and 2.25 in a build of 2 beats, so the alto keeps 0.5.
  EXPECT_EQ(sung(late), (std::vector<Sung>{{0, 2, bass}, {0.75, 1.25, tenor}, {1.5, 0.5, alto}}));
}

TEST(ChoraleScore, AHeldVoiceIsOneNoteAtTheLevelItBeganWith) {
  const Score held = flatten(
      {Chord{{48, 55, 60, 64}, 2, 0.7, Vowel::ah}, Chord{{50, 55, 60, 65}, 2, 1.0, Vowel::ah}});
  std::vector<ScoreNote> alto;
  for (const ScoreNote& n : held.notes) {
    if (n.part == VoicePart::alto) alto.push_back(n);
  }
  ASSERT_EQ(alto.size(), 1u);
  // Two chords of 2 beats make one note of 4; the second chord's level of 1.0 is dropped.
  EXPECT_EQ(alto[0], (ScoreNote{0, 4, 0.7, 60, Vowel::ah, VoicePart::alto}));
  EXPECT_EQ(held.notes.size(), 6u);  // bass and soprano move, tenor and alto hold

  const Score revoiced = flatten(
      {Chord{{48, 55, 60, 64}, 2, 0.7, Vowel::ah}, Chord{{48, 55, 60, 64}, 2, 0.7, Vowel::oh}});
  // The pitches are the same, but the new vowel makes all four voices sing again: 4 + 4 notes.
  EXPECT_EQ(revoiced.notes.size(), 8u);
}

TEST(ChoraleScore, FinishingOrdersByPartThenStartAndJoinsOnlyWhatTouches) {
  const std::vector<ScoreNote> notes = {
      {2.0, 1.0, 0.7, 60, Vowel::ah, soprano},       {0.0, 1.0, 0.7, 40, Vowel::ah, bass},
      {1.0, 1.0, 0.4, 60, Vowel::ah, soprano},        // touches the one at 2: joined
      {3.0000005, 1.0, 0.7, 60, Vowel::ah, soprano},  // within 1e-6 of the end: joined
      {5.0, 1.0, 0.7, 60, Vowel::ah, soprano},        // a beat later: sung again
  };
  const Score score = finish_score("x", notes, 90);
  EXPECT_EQ(score.name, "x");
  EXPECT_EQ(score.bpm, 90);
  ASSERT_EQ(score.notes.size(), 3u);
  EXPECT_EQ(score.notes[0].part, bass);
  EXPECT_EQ(score.notes[1].start, 1.0);
  // The lengths are added up, 1 + 1 + 1, so the tiny gap before the third note does not count.
  EXPECT_EQ(score.notes[1].beats, 3.0);
  // The level comes from the note that starts first, although it is listed after the one it joins.
  EXPECT_EQ(score.notes[1].level, 0.4);
  EXPECT_EQ(score.notes[2].start, 5.0);
}

TEST(ChoraleScore, ASoloHumsUnderItsNotesButNeverDoublesTheSoloist) {
  const Solo solo{.soloist = soprano,
                  .notes = {{1, 64, Vowel::ah}, {2, 67, Vowel::ee}},
                  .under = {48, 55, 60, 72},
                  .level = 0.55,
                  .hum = Vowel::mm};
  const Score score = flatten({Rest{1}, solo});
  // The rest moves everything to beat 1, and the hum lasts as long as the solo's notes together, 1
  // + 2 beats. The 72 given to the soprano in `under` is not sung.
  EXPECT_EQ(sung(score),
            (std::vector<Sung>{
                {1, 3, bass}, {1, 3, tenor}, {1, 3, alto}, {1, 1, soprano}, {2, 2, soprano}}));
  EXPECT_EQ(score.notes[0].vowel, Vowel::mm);
  EXPECT_EQ(score.notes[4].vowel, Vowel::ee);
  EXPECT_EQ(score.notes[4].pitch, 67);
}

TEST(ChoraleScore, LengthRunsToTheEndOfTheLastNoteAtTheTempoOfAtLeastOne) {
  EXPECT_EQ(score_length_seconds(Score{"empty", {}, 60}), 0.0);
  const Score score = finish_score(
      "x", {{0, 3, 0.7, 60, Vowel::ah, bass}, {1, 1, 0.7, 62, Vowel::ah, soprano}}, 120);
  // The bass ends last, at beat 3, though the soprano starts later: 3 × 60 / 120 = 1.5.
  EXPECT_DOUBLE_EQ(score_length_seconds(score), 1.5);
  Score crawling = score;
  crawling.bpm = 0.25;
  // A tempo of 0.25 counts as 1, giving 3 × 60 = 180 s and not 720.
  EXPECT_DOUBLE_EQ(score_length_seconds(crawling), 180.0);
}

TEST(ChoraleScore, SingersTakePartsByRegister) {
  EXPECT_EQ(parts_for_singers(0), std::vector<VoicePart>{});
  EXPECT_EQ(parts_for_singers(1), std::vector<VoicePart>{soprano});
  // Three singers leave out the tenor, and beyond four no further parts are added.
  EXPECT_EQ(parts_for_singers(3), (std::vector<VoicePart>{bass, alto, soprano}));
  EXPECT_EQ(parts_for_singers(7), (std::vector<VoicePart>{bass, tenor, alto, soprano}));

  struct Case {
    std::vector<double> registers;
    std::vector<VoicePart> parts;
  };
  // Parts come back in the order the registers were given. For 10, 50, 40, 30, 20 the lowest is
  // bass, 20 tenor, 30 alto, and both 40 and 50 soprano. Equal registers keep their order, so the
  // first 150 gets the bass.
  const Case cases[] = {
      {{300, 120, 200}, {soprano, bass, alto}},
      {{150, 150}, {bass, soprano}},
      {{10, 50, 40, 30, 20}, {bass, soprano, soprano, alto, tenor}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(assign_parts(c.registers), c.parts);
}

}  // namespace
}  // namespace gaitd::chorale
