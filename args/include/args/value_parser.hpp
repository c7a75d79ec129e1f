#pragma once
// How an argument turns its text into a value. A reader either gives the
// value (held as std::any, taken back out by its type through `Matches`) or
// the reason the text was refused, which the parser puts after
// "error: invalid value '…' for '…': ".
//
// A reader with `possible_values` accepts exactly those words (letter case
// counts); its refusal has no reason, and the parser lists the words instead.
// Texts that are not valid UTF-8 are refused before any reader sees them,
// unless the reader says it takes any bytes (paths).
//
// Plain values; readers are pure functions, callable from any thread.
#include <any>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace args {

struct ValueParser {
  std::function<std::expected<std::any, std::string>(std::string_view)> read;
  std::vector<std::string> possible_values;
  bool any_bytes = false;
};

// Any text, taken as given, as std::string.
ValueParser text_value();
// Any bytes, as std::filesystem::path.
ValueParser path_value();
// Exactly one of `words`, as std::string.
ValueParser one_of(std::vector<std::string> words);

}  // namespace args
