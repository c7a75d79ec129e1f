/*
 * Reads a score written as lines of text into a Score, or gives a ParseError for the first line
 * that cannot be read. parse_text_score cuts the text into lines, strips comments and hands the
 * rest to one ScoreReader, which keeps name, tempo, dynamic and vowel from line to line and
 * gathers the gestures in order. When the text is used up, finish() passes them to
 * flatten_gestures. The small parsers keep no state and return a bare message, to which
 * parse_text_score adds the line and its number.
 */
#include "gaitd/chorale/text_score.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/white_space.hpp"

namespace gaitd::chorale {
namespace {

using Tokens = std::span<const std::string_view>;
using Problem = std::unexpected<std::string>;

// The tempos a small choir of robots can keep.
constexpr double SLOWEST_BPM = 20.0;
constexpr double FASTEST_BPM = 300.0;
// The level a score starts at is also the one `mf` gives, so opening with `dynamic mf` changes
// nothing.
constexpr double MF_LEVEL = 0.70;

constexpr std::array<std::pair<std::string_view, double>, 7> DYNAMICS = {{
    {"ppp", 0.15},
    {"pp", 0.25},
    {"p", 0.40},
    {"mp", 0.55},
    {"mf", MF_LEVEL},
    {"f", 0.85},
    {"ff", 1.00},
}};

constexpr std::array<std::pair<std::string_view, Vowel>, 13> VOWELS = {{
    {"ah", Vowel::ah},
    {"a", Vowel::ah},
    {"eh", Vowel::eh},
    {"e", Vowel::eh},
    {"ee", Vowel::ee},
    {"i", Vowel::ee},
    {"oh", Vowel::oh},
    {"o", Vowel::oh},
    {"oo", Vowel::oo},
    {"u", Vowel::oo},
    {"mm", Vowel::mm},
    {"m", Vowel::mm},
    {"hum", Vowel::mm},
}};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

// Decimal numbers with an optional sign and exponent, and inf, infinity and
// nan in any case.
std::optional<double> read_number(std::string_view token) {
  std::string_view digits = token;
  const bool plus = digits.starts_with('+');
  // from_chars takes a leading minus but no plus, so the plus has to go first.
  if (plus) digits.remove_prefix(1);
  // from_chars would take a second sign after ours, and NaN payloads.
  if ((plus && digits.starts_with('-')) || digits.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole token must be used up: 2x stops at the x. This comes before the range test, so
  // 1e999x is refused and not read as inf.
  if (end != digits.data() + digits.size()) return std::nullopt;
  // Too large or too small for a double: what strtod makes of it, ±inf or 0.
  if (error == std::errc::result_out_of_range)
    return std::strtod(std::string(digits).c_str(), nullptr);
  // An empty token gets this far, since its end is also its start; the error code turns it away.
  if (error != std::errc{}) return std::nullopt;
  return value;
}

// Plain decimals with the fewest digits that read back, never an exponent.
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];  // the longest fixed form of any double
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

// Takes the full name or its first letter, in any case. If two names began alike, the earlier part
// would win.
std::optional<VoicePart> parse_part(std::string_view token) {
  for (std::uint8_t p = 0; p < PART_COUNT; ++p) {
    const std::string name = *rpc::chorale_part_name(p);
    if (same_ignoring_case(token, name) || same_ignoring_case(token, name.substr(0, 1))) {
      return static_cast<VoicePart>(p);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> token_at(Tokens tokens, std::size_t index) {
  if (index < tokens.size()) return tokens[index];
  return std::nullopt;
}

// A start past the end gives an empty span, so a line that is too short reaches parse_four_voices
// and is refused there with a count of 0.
Tokens tokens_from(Tokens tokens, std::size_t first) {
  return tokens.subspan(std::min(first, tokens.size()));
}

// Gives tokens.size() when the word is absent. The match is exact, case included.
std::size_t first_of(Tokens tokens, std::string_view word) {
  return static_cast<std::size_t>(std::ranges::find(tokens, word) - tokens.begin());
}

// One "pitch[:beats][/vowel]" after `sing`.
std::expected<SoloNote, std::string> parse_solo_note(std::string_view token, Vowel running) {
  SoloNote note{.beats = 1.0, .vowel = running};
  std::string_view head = token;
  // The vowel comes off first, and the length is looked for only before the slash: c4:2/oo gives
  // oo, then 2, then c4, while c4/oo:2 fails because `oo:2` is no vowel.
  if (const std::size_t slash = token.find('/'); slash != std::string_view::npos) {
    const std::string_view written = token.substr(slash + 1);
    const auto vowel = parse_vowel(written);
    if (!vowel) return Problem(fmt::format("{} is not a vowel", written));
    note.vowel = *vowel;
    head = token.substr(0, slash);
  }
  if (const std::size_t colon = head.find(':'); colon != std::string_view::npos) {
    const std::string_view written = head.substr(colon + 1);
    const auto beats = read_number(written);
    if (!beats) return Problem(fmt::format("{} is not a length", written));
    // Written as a negation so that NaN, which is not greater than anything, is refused along with
    // 0 and negative lengths.
    if (!(*beats > 0.0))
      return Problem(fmt::format("a note cannot last {} beats", number_text(*beats)));
    // An endless note would hold the performance for ever.
    if (!std::isfinite(*beats))
      return Problem(fmt::format("{} is not a length", number_text(*beats)));
    note.beats = *beats;
    head = head.substr(0, colon);
  }
  // Tested once the suffixes are off, so -:2 gets this message too. It also makes the double
  // dereference below valid, as parse_note_name gives an empty optional only for `-`.
  if (head == "-") return Problem("a soloist cannot sing a rest — use `rest`");
  auto pitch = parse_note_name(head);
  if (!pitch) return Problem(pitch.error());
  note.pitch = **pitch;
  return note;
}

// The reader's state from line to line.
class ScoreReader {
 public:
  // Expects a trimmed, non-empty line. `name:` and `bpm:` may stand anywhere and the last of each
  // wins, because finish() applies them to the whole score.
  std::expected<void, std::string> line(std::string_view line) {
    if (line.starts_with("name:")) {
      name_ = zorl::trim_white_space(line.substr(5));
      return {};
    }
    if (line.starts_with("bpm:")) return tempo(zorl::trim_white_space(line.substr(4)));
    const std::vector<std::string_view> tokens = zorl::split_white_space(line);
    return gesture(tokens);
  }

  std::expected<Score, ParseError> finish() && {
    if (gestures_.empty()) {
      return std::unexpected(ParseError{0, "", "a score with no gestures in it is not a score"});
    }
    return flatten_gestures(gestures_, std::move(name_), bpm_);
  }

 private:
  std::expected<void, std::string> tempo(std::string_view written) {
    const auto bpm = read_number(written);
    if (!bpm) return Problem(fmt::format("{} is not a tempo", written));
    // Both ends pass, so 20 and 300 are tempos and 19.9 is not; the negated form also refuses NaN.
    if (!(*bpm >= SLOWEST_BPM && *bpm <= FASTEST_BPM)) {
      return Problem(fmt::format("{} bpm is not a tempo anyone can sing", number_text(*bpm)));
    }
    bpm_ = *bpm;
    return {};
  }

  std::expected<void, std::string> gesture(Tokens tokens) {
    // There is a first token because parse_text_score skips blank lines. This needs trimming and
    // splitting to agree on what white space is.
    const std::string_view keyword = tokens[0];
    if (keyword == "dynamic") {
      if (tokens.size() < 2) return Problem("dynamic what?");
      const auto level = parse_dynamic(tokens[1]);
      if (!level)
        return Problem(fmt::format("{} is not a dynamic (ppp pp p mp mf f ff)", tokens[1]));
      // Affects only the gestures read after this line, since each one copies the level when it is
      // stored. The same holds for vowel_ below.
      level_ = *level;
      return {};
    }
    if (keyword == "vowel") {
      if (tokens.size() < 2) return Problem("vowel what?");
      const auto vowel = parse_vowel(tokens[1]);
      if (!vowel) return Problem(fmt::format("{} is not a vowel (ah eh ee oh oo mm)", tokens[1]));
      vowel_ = *vowel;
      return {};
    }
    if (keyword == "rest") {
      const auto beats = parse_beats(token_at(tokens, 1));
      if (!beats) return Problem(beats.error());
      gestures_.emplace_back(Rest{*beats});
      return {};
    }
    if (keyword == "chord") return chord(tokens);
    if (keyword == "build") return build(tokens);
    if (keyword == "solo") return solo(tokens);
    return Problem(
        fmt::format("{} is not a gesture (chord build solo rest dynamic vowel)", keyword));
  }

  // `chord 4 c3 g3 e4 c5` lasts 4 beats with c3 in the bass. Everything after the length counts as
  // a voice, so a fifth one is an error.
  std::expected<void, std::string> chord(Tokens tokens) {
    const auto beats = parse_beats(token_at(tokens, 1));
    if (!beats) return Problem(beats.error());
    const auto voices = parse_four_voices(tokens_from(tokens, 2));
    if (!voices) return Problem(voices.error());
    gestures_.emplace_back(Chord{*voices, *beats, level_, vowel_});
    return {};
  }

  std::expected<void, std::string> build(Tokens tokens) {
    const auto beats = parse_beats(token_at(tokens, 1));
    if (!beats) return Problem(beats.error());
    if (tokens.size() < 3 || tokens[2] != "stagger")
      return Problem("build needs `stagger <beats>`");
    const auto stagger = parse_beats(token_at(tokens, 3));
    if (!stagger) return Problem(stagger.error());
    // The optional `top` shifts the voices by one: in `build 8 stagger 2 top c3 g3 e4 c5` they
    // start at token 5, without it at token 4. A missing token simply compares unequal.
    const bool top = token_at(tokens, 4) == "top";
    const auto voices = parse_four_voices(tokens_from(tokens, top ? 5 : 4));
    if (!voices) return Problem(voices.error());
    gestures_.emplace_back(Build{*voices, *beats, *stagger, top, level_, vowel_});
    return {};
  }

  // Reads lines such as `solo alto under c3 g3 - c5 hum oo sing e4:2 f4`. The sections are found
  // by searching for their words, as `hum` may be left out.
  std::expected<void, std::string> solo(Tokens tokens) {
    if (tokens.size() < 2) return Problem("solo who?");
    const auto soloist = parse_part(tokens[1]);
    if (!soloist)
      return Problem(fmt::format("{} is not a part (bass tenor alto soprano)", tokens[1]));
    const std::size_t under = first_of(tokens, "under");
    if (under == tokens.size()) return Problem("solo needs `under B T A S`");
    const std::size_t sing = first_of(tokens, "sing");
    if (sing == tokens.size()) return Problem("solo needs `sing <notes>`");
    // The voice count below is the unsigned sing - under - 1, which would wrap round if this order
    // did not hold.
    if (sing < under) return Problem("`under` comes before `sing`");

    Vowel hum = Vowel::mm;
    std::size_t voices_end = sing;
    // Counts only between the two words. With `sing` still to come, hum_at + 1 is in range; in
    // `hum sing` the word `sing` is tried as the vowel and refused.
    if (const std::size_t hum_at = first_of(tokens, "hum"); hum_at > under && hum_at < sing) {
      const auto vowel = parse_vowel(tokens[hum_at + 1]);
      if (!vowel) return Problem(fmt::format("{} is not a vowel", tokens[hum_at + 1]));
      hum = *vowel;
      voices_end = hum_at;
    }
    const auto under_voices = parse_four_voices(tokens.subspan(under + 1, voices_end - under - 1));
    if (!under_voices) return Problem(under_voices.error());

    Solo solo{
        .soloist = *soloist, .notes = {}, .under = *under_voices, .level = level_, .hum = hum};
    for (const std::string_view token : tokens_from(tokens, sing + 1)) {
      // Each note starts from the score's vowel_, so a /vowel on one note does not carry over to
      // the next.
      auto note = parse_solo_note(token, vowel_);
      if (!note) return Problem(note.error());
      solo.notes.push_back(*note);
    }
    if (solo.notes.empty()) return Problem("a solo with no notes in it");
    gestures_.emplace_back(std::move(solo));
    return {};
  }

  std::string name_ = "untitled";
  double bpm_ = 60.0;
  double level_ = MF_LEVEL;
  Vowel vowel_ = Vowel::ah;
  std::vector<Gesture> gestures_;
};

}  // namespace

std::string ParseError::debug() const {
  std::string out = fmt::format("ParseError {{ line: {}, text: ", line);
  json::append_string(out, text);
  out += ", problem: ";
  json::append_string(out, problem);
  return out + " }";
}

std::expected<Score, ParseError> parse_text_score(std::string_view text) {
  ScoreReader reader;
  std::size_t number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number matches the line in the file, starting at
    // 1.
    ++number;
    const std::size_t feed = text.find('\n');
    std::string_view written = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (feed != std::string_view::npos && written.ends_with('\r')) written.remove_suffix(1);

    // The comment is cut before any word is read, so a sharp in a text score is written with s, as
    // in cs4. `written` stays whole for the error report.
    const std::string_view line = zorl::trim_white_space(written.substr(0, written.find('#')));
    if (line.empty()) continue;
    if (auto read = reader.line(line); !read) {
      return std::unexpected(ParseError{number, std::string(written), std::move(read.error())});
    }
  }
  return std::move(reader).finish();
}

// Tells a missing token from an unreadable one, so callers can pass on what token_at returns
// without a check.
std::expected<double, std::string> parse_beats(std::optional<std::string_view> token) {
  if (!token) return Problem("expected a number of beats");
  const auto beats = read_number(*token);
  if (!beats) return Problem(fmt::format("{} is not a number of beats", *token));
  if (!(*beats > 0.0) || !std::isfinite(*beats)) {
    return Problem(fmt::format("{} is not a length", number_text(*beats)));
  }
  return *beats;
}

// Gives an error, an empty optional for `-`, or a MIDI number from 0 to 127. For c4 that is 12 +
// 12 * 4 = 60.
std::expected<std::optional<std::uint8_t>, std::string> parse_note_name(std::string_view token) {
  if (token == "-") return std::nullopt;
  const auto not_a_note = [&] { return Problem(fmt::format("{} is not a note name", token)); };
  if (token.empty()) return not_a_note();
  // The MIDI number of each letter, a to g, in octave 0.
  constexpr std::string_view LETTERS = "abcdefg";
  // An octave starts at c, so a and b carry higher numbers than c to g.
  constexpr std::array<std::int64_t, 7> BASES = {21, 23, 12, 14, 16, 17, 19};
  const char letter =
      token[0] >= 'A' && token[0] <= 'Z' ? static_cast<char>(token[0] - 'A' + 'a') : token[0];
  const std::size_t index = LETTERS.find(letter);
  if (index == std::string_view::npos) return not_a_note();
  std::int64_t pitch = BASES[index];
  std::size_t i = 1;
  // Any number of accidentals add up. The first letter is already taken as the note, so bb3 is b
  // flat: 23 - 1 + 36 = 58.
  for (; i < token.size(); ++i) {
    if (token[i] == '#' || token[i] == 's') {
      ++pitch;
    } else if (token[i] == 'b' || token[i] == 'f') {
      --pitch;
    } else {
      break;
    }
  }
  // The octave: digits after at most one sign, within 32 bits.
  const std::string_view octave_text = token.substr(i);
  const bool negative = octave_text.starts_with('-');
  const std::string_view digits =
      octave_text.substr(negative || octave_text.starts_with('+') ? 1 : 0);
  // Checked by hand because from_chars would take a second minus, as in c--1, and would stop
  // without an error at trailing characters.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return not_a_note();
  }
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const std::int64_t octave = negative ? -magnitude : magnitude;
  if (error != std::errc{} || octave < std::numeric_limits<std::int32_t>::min() ||
      octave > std::numeric_limits<std::int32_t>::max()) {
    return not_a_note();
  }
  pitch += 12 * octave;
  // Tested on the final sum: c-1 is 0 and passes, cb-1 is -1 and does not, and g9 just fits at
  // 127.
  if (pitch < 0 || pitch > 127) return not_a_note();
  return static_cast<std::uint8_t>(pitch);
}

std::expected<FourVoices, std::string> parse_four_voices(std::span<const std::string_view> tokens) {
  if (tokens.size() != PART_COUNT) {
    return Problem(fmt::format("expected four voices low to high (bass tenor alto soprano), got {}",
                               tokens.size()));
  }
  FourVoices voices;
  for (std::size_t p = 0; p < PART_COUNT; ++p) {
    auto pitch = parse_note_name(tokens[p]);
    if (!pitch) return Problem(pitch.error());
    // For `-` this stores an empty optional, so the voice keeps its place but has no pitch.
    voices[p] = *pitch;
  }
  return voices;
}

std::optional<double> parse_dynamic(std::string_view token) {
  for (const auto& [mark, level] : DYNAMICS) {
    if (same_ignoring_case(token, mark)) return level;
  }
  return std::nullopt;
}

std::optional<Vowel> parse_vowel(std::string_view token) {
  for (const auto& [word, vowel] : VOWELS) {
    if (same_ignoring_case(token, word)) return vowel;
  }
  return std::nullopt;
}

}  // namespace gaitd::chorale
