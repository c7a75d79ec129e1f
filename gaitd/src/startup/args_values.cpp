/*
 * Converts command-line words to finite numbers and to durations, refusing anything that is not
 * consumed in full.
 */
#include "args_values.hpp"

#include <gaitd/startup/args.hpp>

#include <cmath>

namespace gaitd {

namespace args_values {

std::optional<double> number(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops at the first character it cannot use, so "12abc" is caught by the end test.
  // It also accepts "inf" and "nan", which only the isfinite test refuses.
  if (error != std::errc{} || end != word.data() + word.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string number_refusal(std::string_view word) {
  std::string text = "expected a finite number, got \"";
  text += word;
  text += '"';
  return text;
}

}  // namespace args_values

std::expected<Milliseconds, std::string> parse_duration(std::string_view word) {
  std::string_view digits = word;
  std::uint64_t scale = 1000;
  // "ms" is tested first because it also ends in "s". A bare number counts as seconds: "500ms"
  // gives 500, while "2s" and "2" both give 2000.
  if (digits.ends_with("ms")) {
    digits.remove_suffix(2);
    scale = 1;
  } else if (digits.ends_with('s')) {
    digits.remove_suffix(1);
  }
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Rules out signs, fractions and an empty count, so "-2s", "1.5s" and "ms" are refused.
  const bool only_digits = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
  std::optional<std::uint64_t> count;
  if (only_digits) count = args_values::integer<std::uint64_t>(digits);
  std::uint64_t ms = 0;
  // A span of seconds beyond what milliseconds can count is refused, not wrapped.
  if (!count || __builtin_mul_overflow(*count, scale, &ms)) {
    std::string text = "expected e.g. 500ms or 2s, got \"";
    text += word;
    text += '"';
    return std::unexpected(std::move(text));
  }
  return Milliseconds{ms};
}

}  // namespace gaitd
