#pragma once
// The words of command-line values: strict decimal numbers in the ranges of
// their types, refused with one text that names the range and the word.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace gaitd::args_values {

// Digits with one optional leading "+" ("-" too for signed types); no spaces,
// no other bases, nothing after the digits, nothing outside the type's range.
template <class T>
std::optional<T> integer(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() == '+' || (std::is_unsigned_v<T> && word.front() == '-'))
    return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A finite decimal number with an optional sign, fraction and exponent.
// Infinities and NaN are refused: JSON cannot carry them to the daemon.
std::optional<double> number(std::string_view word);

template <class T>
std::string integer_refusal(std::string_view word) {
  std::string text = "expected an integer from ";
  text += std::to_string(std::numeric_limits<T>::min());
  text += " to ";
  text += std::to_string(std::numeric_limits<T>::max());
  text += ", got \"";
  text += word;
  text += '"';
  return text;
}

std::string number_refusal(std::string_view word);

}  // namespace gaitd::args_values
