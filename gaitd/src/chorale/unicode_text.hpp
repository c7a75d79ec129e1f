#pragma once
// The Unicode text handling both score readers need: white space as Unicode
// defines it (a no-break space is white space too), and bytes that are meant
// to be UTF-8 made valid. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace gaitd::chorale {

// Without the white space at either end.
std::string_view trim_white_space(std::string_view text);

// The pieces between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// Each invalid sequence (its longest start that could have been valid, else
// one byte) replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace gaitd::chorale
