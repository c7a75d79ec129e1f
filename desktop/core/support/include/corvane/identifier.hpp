#pragma once
// The rule for identifiers that come from outside and end up in file names,
// headers or keys: 1 to 128 bytes, each an ASCII letter, digit, "-" or "_".

#include <string_view>

namespace corvane {

bool safe_identifier(std::string_view text);

}  // namespace corvane
