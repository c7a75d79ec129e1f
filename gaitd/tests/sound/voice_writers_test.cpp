/*
 * Covers the last steps from score to pipe: converting samples to 16 bits, working out what a part
 * sings at a given beat, and the thread that writes the chorale's sound. A score is first reduced
 * to one seat's part, and sung_target() then looks up a position in it, giving no target outside a
 * note. The writer thread shares a control block with its owner and writes whole blocks until its
 * running flag is cleared.
 */
#include "gaitd/sound/voice_writers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace gaitd::sound {
namespace {

using chorale::ScoreNote;
using chorale::VoicePart;
using chorale::Vowel;

TEST(VoiceSamples, ConvertBy32767WithinTheSixteenBitRange) {
  // The fraction is dropped towards zero: 0.99999 * 32767 = 32766.67 gives 32766, and -16383.5
  // gives -16383. Values outside the range are held at its ends instead of wrapping.
  const std::vector<std::pair<float, std::int16_t>> cases = {
      {1.5F, 32767}, {-1.5F, -32768}, {0.99999F, 32766}, {0.0F, 0}, {-0.5F, -16383}};
  for (const auto& [s, x] : cases) EXPECT_EQ(pcm_sample(s), x) << s;
}

SungPart one_note(double beats, Vowel vowel, double bpm, std::uint8_t pitch = 69) {
  chorale::Score score{"test", {{0.0, beats, 1.0, pitch, vowel, VoicePart::alto}}, bpm};
  // The 2 has to select the alto, the part of the only note. The default seat adds neither detune
  // nor delay.
  return sung_part(score, 2, chorale::SeatVoice{});
}

TEST(ChoraleSinging, TheLastEightPercentOfANoteIsSilent) {
  const SungPart part = one_note(2.0, Vowel::ah, 120.0);  // one second
  // Positions in beats: 0.5 s per beat.
  const std::vector<std::pair<double, double>> cases = {
      {0.0, 0.55}, {1.83, 0.55}, {1.85, 0.0}, {1.99, 0.0}};
  for (const auto& [position, level] : cases) {
    const auto target = sung_target(part, position);
    ASSERT_TRUE(target) << position;
    EXPECT_DOUBLE_EQ(target->level, level) << position;
  }
  EXPECT_FALSE(sung_target(part, 2.0)) << "the note is over";
  EXPECT_FALSE(sung_target(part, -0.1));
}

TEST(ChoraleSinging, VowelsPitchAndDetune) {
  const auto hum = sung_target(one_note(1.0, Vowel::mm, 60.0), 0.5);
  ASSERT_TRUE(hum);
  // A hum gets 0.65 of the 0.55 that an open vowel gets at the same velocity.
  EXPECT_DOUBLE_EQ(hum->level, 0.3575);
  EXPECT_DOUBLE_EQ(hum->effort, 0.05);
  EXPECT_DOUBLE_EQ(hum->vowel_shift, -2.0);
  const auto ah = sung_target(one_note(1.0, Vowel::ah, 60.0), 0.5);
  ASSERT_TRUE(ah);
  EXPECT_DOUBLE_EQ(ah->hz, 440.0);
  EXPECT_DOUBLE_EQ(ah->effort, 0.9);
  const auto ee = sung_target(one_note(1.0, Vowel::ee, 60.0), 0.5);
  EXPECT_DOUBLE_EQ(ee->vowel_shift, 3.0);

  chorale::Score score{"test", {{0.0, 1.0, 1.0, 69, Vowel::ah, VoicePart::bass}}, 60.0};
  chorale::SeatVoice seat;
  seat.detune_cents = 5.0;
  seat.offset_s = 0.25;
  // Five cents raise 440 Hz to about 441.27. At 60 beats a minute the offset of 0.25 s is a
  // quarter beat, so position 0.1 is still before the note.
  const SungPart detuned = sung_part(score, 0, seat);
  EXPECT_DOUBLE_EQ(sung_target(detuned, 0.5)->hz, 440.0 * std::pow(2.0, 5.0 / 1200.0));
  EXPECT_FALSE(sung_target(detuned, 0.1)) << "the seat sings a quarter second late";
}

TEST(ChoraleSinging, ATempoOfZeroCountsAsOneBeatAMinute) {
  // Zero and NaN both fall back to one beat a minute, which keeps the division of 60 by the tempo
  // finite.
  EXPECT_EQ(one_note(1.0, Vowel::ah, 0.0).seconds_per_beat, 60.0);
  EXPECT_EQ(one_note(1.0, Vowel::ah, std::nan("")).seconds_per_beat, 60.0);
  EXPECT_EQ(one_note(1.0, Vowel::ah, 120.0).seconds_per_beat, 0.5);
}

TEST(ChoraleWriter, AClosedGateWritesSilenceUntilAskedToEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto control = std::make_shared<VoiceControl>();
  // At 100 seconds the note outlasts the test, so the silence comes from the closed gate and not
  // from the score having ended.
  chorale::Score score{"test", {{0.0, 100.0, 1.0, 60, Vowel::ah, VoicePart::bass}}, 60.0};
  Timbre timbre = Timbre::from_seed(5);
  // The thread takes over the write end of the pipe. Its closing when the writer finishes is what
  // lets the reads below reach the end.
  std::thread writer(chorale_writer, VoiceSynth::chorale(timbre, 0),
                     sung_part(score, 0, chorale::SeatVoice{timbre}), control,
                     zorl::OwnedFd(fds[1]));
  std::string heard;
  char buffer[4096];
  while (heard.size() < 960 * 10) {
    const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
    ASSERT_GT(n, 0);
    heard.append(buffer, static_cast<std::size_t>(n));
  }
  control->running.store(false);
  // Reading goes on until the end of the pipe, because a full pipe would block the writer and
  // join() would then wait forever.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;) {
    heard.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_TRUE(control->writer_ended.load());
  // A read may stop in the middle of a block, so only the total is checked.
  EXPECT_EQ(heard.size() % 960, 0u) << "whole blocks only";
  EXPECT_EQ(heard, std::string(heard.size(), '\0')) << "the gate never opened";
}

}  // namespace
}  // namespace gaitd::sound
