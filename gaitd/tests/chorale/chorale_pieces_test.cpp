// The built-in pieces as the rest of the daemon relies on them: names,
// tempos, note counts, lengths and ranges, and the lookup by number.
#include "gaitd/chorale/pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "gaitd/loop/sound/loop_sound.hpp"

namespace gaitd::chorale {
namespace {

// The starting values lie outside the MIDI pitches 0 to 127, so the first note replaces both. A
// part without notes keeps lowest above highest.
struct PartSpan {
  std::size_t notes = 0;
  int lowest = 128;
  int highest = -1;
};

std::array<PartSpan, PART_COUNT> parts_of(const Score& score) {
  std::array<PartSpan, PART_COUNT> parts{};
  for (const ScoreNote& n : score.notes) {
    // The part serves as the index, so its values must run from 0 to PART_COUNT - 1.
    PartSpan& part = parts[static_cast<std::size_t>(n.part)];
    ++part.notes;
    part.lowest = std::min<int>(part.lowest, n.pitch);
    part.highest = std::max<int>(part.highest, n.pitch);
  }
  return parts;
}

// The note that starts last need not end last: one at beat 10 lasting 4 ends at 14, after one at
// beat 12 lasting 1. A score without notes gives 0.
double end_beats(const Score& score) {
  double end = 0.0;
  for (const ScoreNote& n : score.notes) end = std::max(end, n.start + n.beats);
  return end;
}

TEST(ChoralePieces, TheNamesListEveryPiece) {
  EXPECT_EQ(piece_names(), "1 (wistful), 2 (zorl-strut), 3 (evening-hymn)");
}

TEST(ChoralePieces, WistfulIsTheTextScore) {
  const Score score = default_piece();
  EXPECT_EQ(score.name, "wistful");
  EXPECT_EQ(score.bpm, 58);
  ASSERT_EQ(score.notes.size(), 47u);
  const auto parts = parts_of(score);
  const std::array<PartSpan, PART_COUNT> expected = {
      {{12, 45, 55}, {14, 55, 60}, {9, 60, 62}, {12, 64, 67}}};
  for (std::size_t p = 0; p < PART_COUNT; ++p) {
    EXPECT_EQ(parts[p].notes, expected[p].notes) << p;
    EXPECT_EQ(parts[p].lowest, expected[p].lowest) << p;
    EXPECT_EQ(parts[p].highest, expected[p].highest) << p;
  }
  EXPECT_DOUBLE_EQ(end_beats(score), 56.75);
  // 56.75 beats at 58 per minute last 56.75 * 60 / 58, about 58.71 s.
  EXPECT_NEAR(score_length_seconds(score), 58.7, 0.05);
}

TEST(ChoralePieces, TheMidiPiecesKeepToTheRobotsRanges) {
  struct Case {
    Score score;
    std::string name;
    double bpm;
    std::size_t notes;
    double beats;
    double quietest;
    double loudest;
  };
  // The tempos are written as microseconds per minute over microseconds per beat, about 126 and 92
  // bpm. Neither is a whole number, so the quotient is kept in place of a rounded figure.
  const Case cases[] = {
      {strut_piece(), "zorl-strut", 60'000'000.0 / 476190, 303, 119.5, 0.62, 1.0},
      {second_midi_piece(), "evening-hymn", 60'000'000.0 / 652173, 538, 160, 0.15, 0.60},
  };
  // Bass A2-A3, tenor E3-E4, alto A3-A4, soprano D4-D5.
  constexpr std::array<std::pair<int, int>, PART_COUNT> RANGES = {
      {{45, 57}, {52, 64}, {57, 69}, {62, 74}}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.score.name, c.name);
    EXPECT_DOUBLE_EQ(c.score.bpm, c.bpm) << c.name;
    EXPECT_EQ(c.score.notes.size(), c.notes) << c.name;
    EXPECT_DOUBLE_EQ(end_beats(c.score), c.beats) << c.name;
    // The notes are compared by level but returned whole, hence the .level below. minmax needs at
    // least one note.
    const auto [quietest, loudest] = std::ranges::minmax(c.score.notes, {}, &ScoreNote::level);
    EXPECT_DOUBLE_EQ(quietest.level, c.quietest) << c.name;
    EXPECT_DOUBLE_EQ(loudest.level, c.loudest) << c.name;
    const auto parts = parts_of(c.score);
    for (std::size_t p = 0; p < PART_COUNT; ++p) {
      EXPECT_GT(parts[p].notes, 0u) << c.name << " part " << p;
      EXPECT_GE(parts[p].lowest, RANGES[p].first) << c.name << " part " << p;
      EXPECT_LE(parts[p].highest, RANGES[p].second) << c.name << " part " << p;
    }
    // The loop only keeps the notes inside the ranges; these two checks pin the outer ends, the
    // bottom of the bass and the top of the soprano, as actually reached.
    EXPECT_EQ(parts[0].lowest, 45) << c.name;
    EXPECT_EQ(parts[3].highest, 74) << c.name;
  }
}

TEST(ChoralePieces, EachCallReadsThePieceAgain) {
  EXPECT_EQ(default_piece(), default_piece());
  // An empty result would not equal a Score, so this also shows that number 2 is found.
  EXPECT_EQ(piece_score(2), strut_piece());
}

// ZORL_CHORALE_PIECE as the loop reads it, then the lookup: only 1, 2 and 3
// are pieces.
TEST(ChoralePieces, APieceIsChosenByNumber) {
  struct Case {
    std::optional<std::string_view> setting;
    std::optional<std::string> piece;
  };
  // A leading plus sign is accepted, so "+3" finds the third piece.
  const Case cases[] = {
      {"1", "wistful"},    {"2", "zorl-strut"},   {"+3", "evening-hymn"},       {"0", std::nullopt},
      {"4", std::nullopt}, {"300", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Reading the setting and looking up the piece can each come back empty. The cases compare
    // only the final outcome, so they don't tell which of the two refused.
    const auto number = control::preferred_score(c.setting);
    const auto score = number ? piece_score(*number) : std::nullopt;
    EXPECT_EQ(score ? std::optional(score->name) : std::nullopt, c.piece)
        << c.setting.value_or("(unset)");
  }
  EXPECT_EQ(control::preferred_score("4"), 4);  // a number, which the lookup then refuses
  EXPECT_FALSE(piece_score(255));
}

}  // namespace
}  // namespace gaitd::chorale
