// The text score language: its problems with their exact texts, note names,
// solos, and the lines a problem names.
#include "gaitd/chorale/text_score.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gaitd::chorale {
namespace {

// A valid gesture to follow the line under test, so that the score as a whole has something to
// sing.
const std::string CHORD = "chord 2 C3 G3 C4 E4\n";

// Gives "(read)" for a text that parses, which cannot be mistaken for one of the problems.
std::string problem_of(const std::string& text) {
  auto read = parse_text_score(text);
  if (read) return "(read)";
  return read.error().problem;
}

TEST(TextScore, ProblemsSayWhatIsWrong) {
  struct Case {
    std::string line;
    std::string problem;
  };
  // The texts tell apart what is not a number from a number that will not do: "two" is not a
  // number of beats, while "inf" and "0" are read and then refused as lengths. Gestures must be in
  // lower case, and a header needs its colon directly behind the word, so "bpm :" is taken for a
  // gesture.
  const Case cases[] = {
      {"chord 2 C3 G3 C4", "expected four voices low to high (bass tenor alto soprano), got 3"},
      {"chord 2 C3 G3 C4 E4 G4",
       "expected four voices low to high (bass tenor alto soprano), got 5"},
      {"chord 2 C3 H3 C4 E4", "H3 is not a note name"},
      {"Chord 2 C3 G3 C4 E4", "Chord is not a gesture (chord build solo rest dynamic vowel)"},
      {"bpm : 60", "bpm is not a gesture (chord build solo rest dynamic vowel)"},
      {"bpm: 10", "10 bpm is not a tempo anyone can sing"},
      {"bpm: 400", "400 bpm is not a tempo anyone can sing"},
      {"bpm: 12.5", "12.5 bpm is not a tempo anyone can sing"},
      {"bpm: nan", "NaN bpm is not a tempo anyone can sing"},
      {"bpm: fast", "fast is not a tempo"},
      {"rest 0", "0 is not a length"},
      {"rest -0.5", "-0.5 is not a length"},
      {"rest 1e-7e", "1e-7e is not a number of beats"},
      {"rest", "expected a number of beats"},
      {"rest two", "two is not a number of beats"},
      {"rest inf", "inf is not a length"},
      {"rest +-1", "+-1 is not a number of beats"},
      {"dynamic", "dynamic what?"},
      {"dynamic loud", "loud is not a dynamic (ppp pp p mp mf f ff)"},
      {"vowel", "vowel what?"},
      {"vowel y", "y is not a vowel (ah eh ee oh oo mm)"},
      {"build 6 0.75 C3 G3 C4 E4", "build needs `stagger <beats>`"},
      {"build 6", "build needs `stagger <beats>`"},
      {"build 6 stagger 0 C3 G3 C4 E4", "0 is not a length"},
      {"build 6 stagger 1 top C3 G3 C4",
       "expected four voices low to high (bass tenor alto soprano), got 3"},
      {"solo", "solo who?"},
      {"solo x under C3 G3 C4 E4 sing E4", "x is not a part (bass tenor alto soprano)"},
      {"solo alto C3 G3 C4 E4 sing E4", "solo needs `under B T A S`"},
      {"solo alto under C3 G3 C4 E4", "solo needs `sing <notes>`"},
      {"solo alto sing E4 under C3 G3 C4 E4", "`under` comes before `sing`"},
      {"solo alto under C3 G3 C4 E4 sing", "a solo with no notes in it"},
      {"solo alto under C3 G3 C4 E4 sing -", "a soloist cannot sing a rest — use `rest`"},
      {"solo alto under C3 G3 C4 E4 sing E4:0", "a note cannot last 0 beats"},
      {"solo alto under C3 G3 C4 E4 sing E4:nan", "a note cannot last NaN beats"},
      {"solo alto under C3 G3 C4 E4 sing E4:inf", "inf is not a length"},
      {"solo alto under C3 G3 C4 E4 sing E4:long", "long is not a length"},
      {"solo alto under C3 G3 C4 E4 sing E4/y", "y is not a vowel"},
      {"solo alto under C3 G3 C4 E4 sing Q4", "Q4 is not a note name"},
      {"solo s under C3 G3 C4 E4 hum y sing E4", "y is not a vowel"},
      {"solo s under C3 G3 C4 E4 sing E4:2/ah hum", "hum is not a note name"},
  };
  for (const Case& c : cases) {
    // The line stands second, behind a header, so its number is 2. The trailing comment must not
    // disturb the parsing, yet it belongs to the text the error quotes.
    auto read = parse_text_score("name: t\n" + c.line + "  # the line\n" + CHORD);
    ASSERT_FALSE(read) << c.line;
    EXPECT_EQ(read.error(), (ParseError{2, c.line + "  # the line", c.problem})) << c.line;
  }
}

TEST(TextScore, NoteNamesCountSemitonesFromCMinusOne) {
  struct Case {
    const char* name;
    int pitch;  // -1: not a note name
  };
  // A pitch is 12 * (octave + 1) plus the semitone and its accidentals: B#3 is 48 + 11 + 1 = 60.
  // G9 is 127, the top of MIDI, so G#9 is refused. A flat is a lower-case b, so "bb3" is 48 + 11 -
  // 1 = 58 while "CB4" is not a name. The octave is required.
  const Case cases[] = {
      {"C4", 60},           {"A4", 69},  {"F#4", 66}, {"Fs4", 66},  {"Ab3", 56},
      {"Af3", 56},          {"c4", 60},  {"Cb4", 59}, {"B#3", 60},  {"C-1", 0},
      {"C+4", 60},          {"G9", 127}, {"bb3", 58}, {"C##4", 62}, {"G#9", -1},
      {"H4", -1},           {"D", -1},   {"D#", -1},  {"C-2", -1},  {"C", -1},
      {"C+", -1},           {"C4x", -1}, {"", -1},    {"C+-1", -1}, {"C--1", -1},
      {"C99999999999", -1}, {"CB4", -1},
  };
  for (const Case& c : cases) {
    auto pitch = parse_note_name(c.name);
    if (c.pitch < 0) {
      ASSERT_FALSE(pitch) << c.name;
      EXPECT_EQ(pitch.error(), std::string(c.name) + " is not a note name");
    } else {
      // The result has two layers: whether the name could be read, and whether it holds a pitch. A
      // "-" is read well and holds none, since it is a rest.
      ASSERT_TRUE(pitch && *pitch) << c.name;
      EXPECT_EQ(**pitch, c.pitch) << c.name;
    }
  }
  auto silent = parse_note_name("-");
  ASSERT_TRUE(silent);
  EXPECT_FALSE(*silent);
}

TEST(TextScore, ValuesMayBeInAnyCase) {
  auto read =
      parse_text_score("bpm: 300\ndynamic MF\nvowel OO\nsolo S under - - - - sing e4:0.5/EE\n");
  ASSERT_TRUE(read) << read.error().debug();
  EXPECT_EQ(read->bpm, 300);
  EXPECT_EQ(read->name, "untitled");
  // The four dashes leave the other voices silent, so the solo note is all there is.
  ASSERT_EQ(read->notes.size(), 1u);
  EXPECT_EQ(read->notes[0], (ScoreNote{0, 0.5, 0.70, 64, Vowel::ee, VoicePart::soprano}));
}

TEST(TextScore, ASoloIsSungOverTheHumOfTheOthers) {
  auto read = parse_text_score("solo soprano under C3 G3 C4 - sing E4:1 F4:1 G4:2 F4:1 E4:3\n");
  ASSERT_TRUE(read) << read.error().debug();
  // Three hums and five solo notes. The hums come first and the solo follows in order.
  ASSERT_EQ(read->notes.size(), 8u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The hum lasts as long as the whole solo, 1 + 1 + 2 + 1 + 3 = 8 beats.
    EXPECT_EQ(read->notes[i].beats, 8.0);
    EXPECT_EQ(read->notes[i].vowel, Vowel::mm);
  }
  // The last solo note starts after 1 + 1 + 2 + 1 = 5 beats.
  EXPECT_EQ(read->notes[7].start, 5.0);
  EXPECT_EQ(read->notes[7].part, VoicePart::soprano);

  auto humming = parse_text_score("vowel eh\nsolo s under C3 G3 C4 E4 hum oo sing E4:2/ah G4\n");
  ASSERT_TRUE(humming) << humming.error().debug();
  ASSERT_EQ(humming->notes.size(), 5u);  // the soprano's own E4 under-voice is not sung
  // "hum oo" sets the vowel of the under-voices and beats both the usual mm and the running eh,
  // which still holds for the solo note that names no vowel.
  EXPECT_EQ(humming->notes[0].vowel, Vowel::oo);
  EXPECT_EQ(humming->notes[3].vowel, Vowel::ah);
  EXPECT_EQ(humming->notes[4].vowel, Vowel::eh);  // the running vowel
}

TEST(TextScore, LinesAreNumberedAsWrittenWhateverTheirEndings) {
  const std::string text = "# a comment\r\nname: n\r\n\r\n\xC2\xA0" +
                           std::string("chord 2 C3 G3 C4 E4\r\n") +
                           "chord 2 C3 G3 C4 # no soprano\r\nrest 1\r\n";
  auto read = parse_text_score(text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            (ParseError{5, "chord 2 C3 G3 C4 # no soprano",
                        "expected four voices low to high (bass tenor alto soprano), got 3"}));
  EXPECT_EQ(
      read.error().debug(),
      "ParseError { line: 5, text: \"chord 2 C3 G3 C4 # no soprano\", problem: \"expected four "
      "voices low to high (bass tenor alto soprano), got 3\" }");
  // A last line without a line feed counts.
  EXPECT_EQ(problem_of("rest 1\nrest 0"), "0 is not a length");
}

TEST(TextScore, AScoreNeedsAGesture) {
  for (const std::string text :
       {"", "# only\nname: x\nbpm: 90\ndynamic p\nvowel oo\n", "\n\n  \n"}) {
    auto read = parse_text_score(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), (ParseError{0, "", "a score with no gestures in it is not a score"}));
  }
  // A rest is a gesture, so this is a valid score although it has no notes.
  auto rest_only = parse_text_score("rest 4");
  ASSERT_TRUE(rest_only);
  EXPECT_TRUE(rest_only->notes.empty());
}

TEST(TextScore, HeaderLinesMayComeAnywhereAndTheLastWins) {
  // The later headers apply even though a gesture stands between them and the first. The name
  // loses the blanks around it but keeps the one inside, and "+1e2" shows that a sign and an
  // exponent are accepted.
  auto read = parse_text_score("name: first\nbpm: 90\nrest 1\nname:  second one \nbpm: +1e2\n");
  ASSERT_TRUE(read) << read.error().debug();
  EXPECT_EQ(read->name, "second one");
  EXPECT_EQ(read->bpm, 100);
}

}  // namespace
}  // namespace gaitd::chorale
