// Reading Standard MIDI Files as chorale scores, from small files built here.
#include "gaitd/chorale/midi_score.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gaitd::chorale {
namespace {

using Bytes = std::vector<std::uint8_t>;
using enum VoicePart;

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes);
}

// Writes a MIDI variable-length quantity: seven bits a byte, highest first, with the top bit set
// on every byte but the last. The bytes are collected from the low end and then copied in reverse.
// 480 gives 0x60, then 0x83, and is written as 83 60. Zero still gives one byte.
void append_quantity(Bytes& out, std::uint32_t value) {
  Bytes reversed{static_cast<std::uint8_t>(value & 0x7F)};
  while (value >>= 7) reversed.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

// MIDI files hold their numbers with the high byte first.
void append_32(Bytes& out, std::uint32_t value) {
  append(out, {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
               static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// The events of one track chunk, written as a file holds them.
class Track {
 public:
  Track& on(std::uint32_t delta, std::uint8_t note, std::uint8_t velocity,
            std::uint8_t channel = 0) {
    // The channel sits in the low four bits of the status byte, so it must be below 16 or it would
    // change the kind of event.
    return event(delta, {static_cast<std::uint8_t>(0x90 | channel), note, velocity});
  }
  Track& off(std::uint32_t delta, std::uint8_t note, std::uint8_t channel = 0) {
    return event(delta, {static_cast<std::uint8_t>(0x80 | channel), note, 64});
  }
  // A meta event is 0xFF, a type, a length and that many bytes. A parser can skip one by its
  // length, which lets tests use an empty text event just to move the end of the track.
  Track& meta(std::uint32_t delta, std::uint8_t type, std::string_view data) {
    append_quantity(bytes, delta);
    append(bytes, {0xFF, type});
    append_quantity(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Track& name(std::string_view text) { return meta(0, 0x03, text); }
  // The tempo is three bytes of microseconds per beat, high byte first. 500000 is 0x07A120,
  // written 07 A1 20, and means 60000000 / 500000 = 120 bpm. The string is built from a list of
  // characters, so a zero byte would be kept.
  Track& tempo(std::uint32_t us) {
    return meta(0, 0x51,
                std::string{static_cast<char>(us >> 16), static_cast<char>(us >> 8),
                            static_cast<char>(us)});
  }
  // One note, `beats` long at 480 ticks a beat, right after what came before.
  Track& note(std::uint8_t pitch, double beats, std::uint8_t velocity = 80) {
    // The note-off carries the length as its delta, so the next note starts on the tick where this
    // one ends. Half a beat is 240 ticks, and fractions of a tick are cut off.
    return on(0, pitch, velocity).off(static_cast<std::uint32_t>(beats * 480), pitch);
  }
  // The data goes in unchecked after the delta, which lets tests leave out a status byte or stop
  // in the middle of an event.
  Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> data) {
    append_quantity(bytes, delta);
    append(bytes, data);
    return *this;
  }

  Bytes bytes;
};

// Builds a format 1 file with a 14-byte header, then 8 bytes of tag and length before the events
// of each track. The first track's events therefore start at byte 22, and the tests that patch
// bytes count on it. The track count is written as a single byte, so it must stay below 256.
Bytes midi_file(const std::vector<Track>& tracks, std::uint16_t division = 480) {
  Bytes file{'M', 'T', 'h', 'd'};
  append_32(file, 6);
  append(file, {0, 1, 0, static_cast<std::uint8_t>(tracks.size()),
                static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
  for (const Track& track : tracks) {
    append(file, {'M', 'T', 'r', 'k'});
    append_32(file, static_cast<std::uint32_t>(track.bytes.size()));
    file.insert(file.end(), track.bytes.begin(), track.bytes.end());
  }
  return file;
}

// A failed read is recorded without stopping the test, and an empty score comes back. Callers that
// index the notes must assert their count first.
MidiScore read_or_fail(const Bytes& bytes) {
  auto read = parse_midi_score(bytes);
  if (!read) ADD_FAILURE() << read.error().debug();
  return read.value_or(MidiScore{});
}

TEST(MidiScore, WhatIsNotAReadableFileSaysWhy) {
  const Bytes melody = midi_file({Track().note(60, 1)});
  // One byte short of the 14-byte header.
  Bytes short_file(melody.begin(), melody.begin() + 13);
  Bytes riff = melody;
  std::copy_n("RIFF", 4, riff.begin());
  Bytes smpte = melody;
  // Bytes 12 and 13 are the division. A set top bit means ticks per video frame instead of ticks
  // per beat: 0xE7 is -25 as a signed byte, for 25 frames a second, with 0x28 = 40 ticks in each.
  smpte[12] = 0xE7;
  smpte[13] = 0x28;
  Bytes past_the_end = melody;
  // The chunk starts at byte 14, with four bytes of tag and the length in bytes 18 to 21. The
  // error is expected at 22, where the body that is too long begins.
  past_the_end[14 + 7] += 10;  // the track's length, low byte
  // A note-off status with neither of its two data bytes. The error points at the end of the file,
  // where the next byte should have been.
  Bytes cut_event = midi_file({Track().on(0, 60, 80).event(0, {0x80})});
  // 0x0FFFFFFF is the largest four-byte quantity, written FF FF FF 7F in bytes 22 to 25. Setting
  // the top bit of byte 25 asks for a fifth byte, so the error is expected at 26.
  Bytes long_quantity = midi_file({Track().event(0x0FFFFFFF, {}).on(0, 60, 80)});
  long_quantity[25] = 0xFF;  // a fourth byte that still continues
  Bytes silent = midi_file({Track().name("Soprano").tempo(500000)});

  struct Case {
    const char* what;
    Bytes bytes;
    MidiError error;
  };
  const Case cases[] = {
      {"13 bytes", short_file, {MidiError::Kind::not_midi}},
      {"RIFF", riff, {MidiError::Kind::not_midi}},
      {"frames", smpte, {MidiError::Kind::smpte_timing}},
      {"chunk past the end", past_the_end, {MidiError::Kind::truncated, 22}},
      {"event cut short", cut_event, {MidiError::Kind::truncated, cut_event.size()}},
      {"five-byte quantity", long_quantity, {MidiError::Kind::truncated, 26}},
      {"no notes", silent, {MidiError::Kind::no_notes}},
  };
  for (const Case& c : cases) {
    auto read = parse_midi_score(c.bytes);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what << ": " << read.error().debug();
  }
  // The text form includes the position for a truncated file and leaves it out for a kind that has
  // none.
  EXPECT_EQ((MidiError{MidiError::Kind::truncated, 22}).debug(), "Truncated { at: 22 }");
  EXPECT_EQ((MidiError{MidiError::Kind::smpte_timing}).debug(), "SmpteTiming");
}

TEST(MidiScore, VelocitiesBecomeLevelsAndTicksBeats) {
  // The division is 240 here while note() counts 480 ticks a beat, so lengths double: the one-beat
  // note lasts 480 ticks, which is 2 beats in this file.
  const MidiScore read =
      read_or_fail(midi_file({Track().note(60, 1, 64).note(62, 0.5, 10).note(64, 2, 127)}, 240));
  ASSERT_EQ(read.score.notes.size(), 3u);
  EXPECT_EQ(read.score.name, "imported");
  // The file has no tempo event, so this is the default.
  EXPECT_EQ(read.score.bpm, 120.0);
  EXPECT_TRUE(read.warnings.empty());
  // The levels fit velocity / 100 kept between 0.15 and 1: 64 gives 0.64, 10 is raised to 0.15 and
  // 127 is cut to 1. The starts are the sums of the lengths before them, 0, 2 and 2 + 1 = 3.
  const ScoreNote expected[] = {
      {0, 2, 0.64, 60, Vowel::ah, soprano},
      {2, 1, 0.15, 62, Vowel::ah, soprano},
      {3, 4, 1.0, 64, Vowel::ah, soprano},
  };
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read.score.notes[i], expected[i]) << i;
}

TEST(MidiScore, NotesEndWhereTheFileSays) {
  // The note-off on channel 1 does not end channel 0's note: the track's end does.
  const MidiScore other_channel = read_or_fail(midi_file({Track()
                                                              .on(0, 60, 80)
                                                              .off(480, 60, 1)
                                                              .meta(480, 0x01, "late")
                                                              .on(0, 72, 80, 1)
                                                              .off(240, 72, 1)}));
  ASSERT_EQ(other_channel.score.notes.size(), 2u);
  // The track ends at tick 480 + 480 + 240 = 1200, which is 2.5 beats of 480.
  EXPECT_EQ(other_channel.score.notes[0].beats, 2.5);  // channel 0 sings lower: bass
  EXPECT_EQ(other_channel.score.notes[0].pitch, 60);

  // Struck again without a note-off, the first note ends where the second
  // starts: the second is a new onset, which splits the line beside the 72.
  const MidiScore struck = read_or_fail(
      midi_file({Track().on(0, 60, 80).on(480, 60, 90).on(0, 72, 90).meta(480, 0x01, "")}));
  ASSERT_EQ(struck.score.notes.size(), 2u);
  // The pieces from beat 0 to 1 at velocity 80 and from 1 to 2 at 90 come back as one note of 2
  // beats, with the level of the first.
  EXPECT_EQ(struck.score.notes[0], (ScoreNote{0, 2, 0.8, 60, Vowel::ah, bass}));  // tied again
  EXPECT_EQ(struck.score.notes[1], (ScoreNote{1, 1, 0.9, 72, Vowel::ah, soprano}));

  // Running status, a note-on of velocity 0 as the note-off, and data bytes
  // before any status read as delta times.
  const MidiScore running = read_or_fail(midi_file({Track()
                                                        .event(0, {0x05})
                                                        .event(0, {0x90, 60, 70})
                                                        .event(240, {60, 0})
                                                        .event(0, {62, 70})
                                                        .event(240, {0x80, 62, 0})}));
  ASSERT_EQ(running.score.notes.size(), 2u);
  // The 0x05 arrives with no status in force, so it counts as time: 0 + 5 + 0 = 5 ticks before the
  // first note-on.
  EXPECT_EQ(running.score.notes[0].start, 5.0 / 480);
  EXPECT_EQ(running.score.notes[1].beats, 0.5);
}

TEST(MidiScore, OnlyTheFirstTempoCountsAndAChangeIsSaidOnce) {
  // One microsecond a beat apart is too little to count as a change of tempo, so there is no
  // warning.
  const MidiScore steady =
      read_or_fail(midi_file({Track().tempo(500000).tempo(500001).note(60, 1)}));
  EXPECT_TRUE(steady.warnings.empty());
  const MidiScore changing =
      read_or_fail(midi_file({Track().tempo(500000).tempo(400000).tempo(300000).note(60, 1)}));
  // Two later tempos differ from the first, yet one warning is expected, and the speed stays that
  // of 500000.
  EXPECT_EQ(changing.warnings, std::vector<std::string>{
                                   "a tempo change (the whole piece is sung at the first tempo)"});
  EXPECT_EQ(changing.score.bpm, 120.0);
}

// Four named tracks in the given order, pitches rising with the index unless
// given.
std::vector<VoicePart> voices_of(const std::vector<std::pair<std::string, std::uint8_t>>& tracks,
                                 std::vector<std::string>* warnings = nullptr) {
  std::vector<Track> file;
  for (const auto& [name, pitch] : tracks)
    file.push_back(std::move(Track().name(name).note(pitch, 1)));
  const MidiScore read = read_or_fail(midi_file(file));
  if (warnings) *warnings = read.warnings;
  std::vector<VoicePart> voices;
  for (const auto& [name, pitch] : tracks) {
    // A track is found again by its pitch, so the pitches given must differ. The value 255 marks a
    // track whose note is not in the score.
    const auto sung = std::ranges::find(read.score.notes, pitch, &ScoreNote::pitch);
    voices.push_back(sung == read.score.notes.end() ? VoicePart{255} : sung->part);
  }
  return voices;
}

TEST(MidiScore, TrackNamesChooseVoicesBeforePitchDoes) {
  std::vector<std::string> warnings;
  // Descant is the highest but names no voice, and the four named tracks fill all the parts, so it
  // is the one left out.
  EXPECT_EQ(voices_of({{"Descant", 80}, {"Soprano", 70}, {"Alto", 65}, {"Tenor", 55}, {"Bass", 45}},
                      &warnings),
            (std::vector<VoicePart>{VoicePart{255}, soprano, alto, tenor, bass}));
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "1 voices past the first four (a zorl chorale has four parts)"});

  // The names win over pitch: the track at 60 sings bass above a tenor at 50.
  EXPECT_EQ(voices_of({{"SATB Bass", 60}, {"Tenor Sax", 50}}),
            (std::vector<VoicePart>{bass, tenor}));
  // A name that holds both words counts as tenor. Piano names no voice and gets bass, although it
  // lies higher.
  EXPECT_EQ(voices_of({{"Bass & Tenor", 50}, {"Piano", 60}}),
            (std::vector<VoicePart>{tenor, bass}));
  EXPECT_EQ(voices_of({{"Soprano", 70}, {"Soprano", 60}}), (std::vector<VoicePart>{bass, soprano}));
  // Without telling names pitch decides, and three voices leave the tenor empty: 60 is bass, 65
  // alto and 70 soprano.
  EXPECT_EQ(voices_of({{"one", 70}, {"two", 60}, {"three", 65}}),
            (std::vector<VoicePart>{soprano, bass, alto}));
  EXPECT_EQ(voices_of({{" \xC3\xA9  SOPR\xFF"
                        "ANO ",
                        50},
                       {"x", 60}}),
            (std::vector<VoicePart>{soprano, bass}));  // "sopr\uFFFDano" still says "sop"
}

TEST(MidiScore, OneTrackOfChordsIsSplitByPitch) {
  Track chords;
  chords.name("Melody");
  // The chord is struck out of pitch order, so the split cannot lean on the order in the file.
  for (const std::uint8_t pitch : {64, 48, 55, 60, 67}) chords.on(0, pitch, 80);
  // The first note-off carries the whole delay and the others follow at 0, so all five notes end
  // on one tick.
  chords.off(480, 64).off(0, 48).off(0, 55).off(0, 60).off(0, 67);
  for (const std::uint8_t pitch : {50, 62}) chords.on(0, pitch, 80);
  chords.off(480, 50).off(0, 62);
  const MidiScore read = read_or_fail(midi_file({chords}));
  // The notes come back grouped by part from bass up, and by start and pitch within a part. That
  // is why 62, from the second chord, stands before 60 from the first.
  std::vector<std::pair<std::uint8_t, VoicePart>> sung;
  for (const ScoreNote& n : read.score.notes) sung.emplace_back(n.pitch, n.part);
  // Parts 0, 1, 2 and 3 (64 and 67) by onset; 62 joins part 1.
  EXPECT_EQ(sung, (std::vector<std::pair<std::uint8_t, VoicePart>>{{48, bass},
                                                                   {50, bass},
                                                                   {55, tenor},
                                                                   {62, tenor},
                                                                   {60, alto},
                                                                   {64, soprano},
                                                                   {67, soprano}}));

  // The first note ends on the tick where the second starts. They do not overlap, so they form one
  // line, and a single line is sung by the soprano.
  const MidiScore melody =
      read_or_fail(midi_file({Track().name("Melody").note(60, 1).note(62, 1)}));
  ASSERT_EQ(melody.score.notes.size(), 2u);
  EXPECT_EQ(melody.score.notes[1].part, soprano);
}

}  // namespace
}  // namespace gaitd::chorale
