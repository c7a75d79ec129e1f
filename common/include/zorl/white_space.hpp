#pragma once
// Unicode white space in UTF-8 text, for text taken from outside the program
// (environment, kernel and service files, scores): trimmed from the ends or
// split on. Bytes that are not well-formed UTF-8 are never white space, so
// these take any bytes and leave such bytes in place. Pure; any thread.
#include <string_view>
#include <vector>

namespace zorl {

// The Unicode White_Space property: 9–13 and the blank, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// `text` without the characters at either end for which `strip` is true.
std::string_view trim_characters(std::string_view text, bool (*strip)(char32_t));

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace zorl
