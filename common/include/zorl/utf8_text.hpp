#pragma once
// Text taken from outside the program (environment, kernel and service
// files) as the robot reads it: bytes made into valid UTF-8 without failing,
// and Unicode white space trimmed from the ends. Pure; any thread.
#include <string>
#include <string_view>

namespace zorl {

// Every ill-formed sequence becomes U+FFFD, one per maximal ill-formed
// subsequence (the Unicode recommendation); valid text comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// The Unicode White_Space property: 9–13 and the blank, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// `text`, which must be valid UTF-8, without the characters at either end
// for which `strip` is true.
std::string_view trim_characters(std::string_view text, bool (*strip)(char32_t));

// `text` (valid UTF-8) without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace zorl
