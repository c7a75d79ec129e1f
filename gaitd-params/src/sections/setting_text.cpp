// Reading an operator's text for one catalogue key by the key's kind.
#include <fmt/format.h>
#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <utility>

#include "document/text_trim.hpp"
#include "gaitd_params/settings.hpp"

namespace gaitd_params {
namespace {

// Compares against ASCII directly, so the locale has no say and negative char values are harmless,
// unlike with std::isdigit.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Accepts an optional sign and then digits to the very end, within the int64 range. "+5" gives 5
// and "-12" gives -12, while "", "-", "+-5" and "5 " give nullopt.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Also guarantees that text is not empty, which the text.front() call further down relies on.
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // from_chars takes a leading minus but no plus.
  std::string_view parsed = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  // The characters are already known to be digits, so what fails here in practice is range:
  // 9223372036854775808 is one past the int64 maximum and is refused.
  if (error != std::errc{} || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

// Folds only a, and only ASCII letters, so b must be passed in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Sign, digits with at most one point (at least one digit), optional exponent.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point together, which lets ".5" and "5." through and stops
  // a lone ".".
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  // A second point ends the loop above as well, so "1.2.3" arrives here at its second '.' and is
  // refused.
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // An exponent needs at least one digit: "1e" and "1e+" fail, "1e3" and "1.5E-2" pass.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

// Covers the non-finite spellings in any letter case, with an optional sign. The parameter is a
// copy of the view, so dropping the sign leaves the caller's text alone.
bool is_special_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
         equals_ignoring_case(text, "nan");
}

std::optional<double> real_number(std::string_view text) {
  // The grammar is checked first because strtod alone would also take leading blanks, hexadecimal
  // floats and a valid prefix followed by junk.
  if (!is_decimal_number(text) && !is_special_number(text)) return std::nullopt;
  // strtod follows the process locale; the operator's texts always use a point.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  // No end pointer is needed, since the check above has already vouched for the whole text.
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

std::string whole_number_error(std::string_view text) {
  return fmt::format("{} is not a whole number", text);
}

// Splits on commas and skips blank items, so "5, ,9," yields [5, 9]. The first item that is not a
// whole number fails the whole list, and the error quotes that item alone.
zorl::Result<SettingChange> number_list(std::string_view text) {
  std::vector<records::Node> numbers;
  while (true) {
    // When no comma is left this is npos, and substr(0, npos) then takes the rest of the text as
    // the last item.
    const std::size_t comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      auto number = whole_number(item);
      if (!number) return zorl::fail(whole_number_error(item));
      numbers.push_back(records::Node::of_signed(*number));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Reached with nothing collected for "" as well as for text made only of commas and blanks.
  if (numbers.empty()) return zorl::fail("an empty list — give comma-separated numbers");
  return records::Node::of_array(std::move(numbers));
}

// Produces the quoted list for the error message, for example ["a", "b"], or [] when there are no
// choices.
std::string choices_text(std::span<const std::string_view> choices) {
  std::string out = "[";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("\"{}\"", choices[i]);
  }
  return out + "]";
}

// Decides which kinds let read_text treat empty text or "unset" as clearing the value; a new
// optional kind has to be added here too.
bool is_optional(SettingKind kind) {
  return kind == SettingKind::OptionalBool || kind == SettingKind::OptionalReal ||
         kind == SettingKind::OptionalUnsigned || kind == SettingKind::OptionalPath;
}

}  // namespace

// The kind alone picks the parser, and the result is either a node of the matching type, an empty
// change, or an error worded for the operator. The key is not consulted.
zorl::Result<SettingChange> Setting::read_text(std::string_view text) const {
  // Must come before the switch: otherwise an OptionalPath would store "unset" as a path, and an
  // optional number would refuse it. For kinds that are not optional the word has no special
  // meaning, so Text keeps it literally.
  if (is_optional(kind) && (text.empty() || text == "unset")) return SettingChange{};

  switch (kind) {
    case SettingKind::Bool:
    case SettingKind::OptionalBool:
      // Matching is exact and case-sensitive, so "on" is accepted and "On" is refused.
      if (text == "on" || text == "yes" || text == "true") return records::Node::of_bool(true);
      if (text == "off" || text == "no" || text == "false") return records::Node::of_bool(false);
      return zorl::fail(fmt::format("{} is not on/off", text));
    case SettingKind::Unsigned:
    case SettingKind::OptionalUnsigned:
      if (auto number = whole_number(text)) return records::Node::of_signed(*number);
      return zorl::fail(whole_number_error(text));
    case SettingKind::Real:
    case SettingKind::OptionalReal:
      if (auto number = real_number(text)) return records::Node::of_float(*number);
      return zorl::fail(fmt::format("{} is not a number", text));
    case SettingKind::Choice:
      for (std::string_view choice : choices) {
        // The stored string is the choice exactly as listed; differences in case or surrounding
        // blanks do not match.
        if (choice == text) return records::Node::of_string(std::string(text));
      }
      return zorl::fail(fmt::format("{} is not one of {}", text, choices_text(choices)));
    case SettingKind::Text:
    // Taken as is, with no trimming and no check that a path exists. Text may be empty here, but
    // an OptionalPath may not, as empty text has already returned above.
    case SettingKind::OptionalPath:
      return records::Node::of_string(std::string(text));
    case SettingKind::NumberList:
      return number_list(text);
    // This kind and Note cannot be set from one line of text, so they answer with where to make
    // the change instead.
    case SettingKind::SkillTable:
      return zorl::fail("edit the one-shot skills with `gaitctl policy`");
    case SettingKind::Note:
      return zorl::fail(
          "camera intrinsics come from a calibration; write them into gaitd.toml directly, or "
          "leave them absent to publish the module's design figures");
  }
  // Each case above returns, so this point is undefined behaviour if ever reached. A new
  // SettingKind needs its own case before any registry row uses it.
  std::unreachable();
}

}  // namespace gaitd_params
