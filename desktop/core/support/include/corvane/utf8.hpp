#pragma once
// UTF-8 checks for text that comes from outside. Pure functions; any thread.

#include <string>
#include <string_view>

namespace corvane::utf8 {

bool valid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, as browsers
// decode (one replacement per maximal ill-formed subpart).
std::string repair(std::string_view bytes);

// `text` without Unicode white space (the White_Space property) at either
// end; `text` must be well-formed.
std::string_view trim_space(std::string_view text);

}  // namespace corvane::utf8
