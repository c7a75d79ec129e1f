#pragma once
// application/x-www-form-urlencoded, as browsers write and read it: a space
// is "+", every byte but ASCII letters, digits and "*-._" is percent-encoded.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::form {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string encode_component(std::string_view text);

// "a=1&b=2" in the order given.
std::string serialize(const Pairs& pairs);

// Splits at "&", then at the first "="; "+" is a space, percent escapes are
// decoded and invalid UTF-8 is replaced by U+FFFD. Empty pieces are skipped.
Pairs parse(std::string_view query);

}  // namespace corvane::form
