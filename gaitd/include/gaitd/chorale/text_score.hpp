#pragma once
// The text score language: header lines "name: …" and "bpm: …", then one
// gesture a line (chord, build, solo, rest, dynamic, vowel), voices always
// written bass, tenor, alto, soprano in scientific pitch names; "#" starts a
// comment. Keywords are exact and lower case; pitch letters, dynamic marks,
// vowels and part names may be in any case.
//
// Pure functions; any thread. Any text gives a score or the first problem,
// which names its line; nothing partial is returned.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gaitd/sound/score.hpp"

namespace gaitd::chorale {

struct ParseError {
  std::size_t line = 0;  // from 1; 0 for a problem of the whole text
  std::string text;      // the line as written, comment included, without its line ending
  std::string problem;

  // ParseError { line: 5, text: "rest 0", problem: "0 is not a length" }
  std::string debug() const;

  bool operator==(const ParseError&) const = default;
};

std::expected<Score, ParseError> parse_text_score(std::string_view text);

// The readers of single tokens, with the problems they give.

// A positive, finite number of beats: "expected a number of beats" without a
// token, "{token} is not a number of beats", "{number} is not a length".
std::expected<double, std::string> parse_beats(std::optional<std::string_view> token);

// A pitch such as C4 (60), F#4 or Fs4, Ab3 or Af3, C-1 (0) up to G9 (127); none
// for "-", a voice that does not sing. Else "{token} is not a note name".
std::expected<std::optional<std::uint8_t>, std::string> parse_note_name(std::string_view token);

// Exactly four note names, bass to soprano.
std::expected<FourVoices, std::string> parse_four_voices(std::span<const std::string_view> tokens);

// ppp pp p mp mf f ff as levels 0.15 … 1.0.
std::optional<double> parse_dynamic(std::string_view token);

// ah eh ee oh oo mm, or a e i o u m hum.
std::optional<Vowel> parse_vowel(std::string_view token);

}  // namespace gaitd::chorale
