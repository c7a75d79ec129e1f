/*
 * Parses semantic version text into its parts, writes it back, and reads it from a record node.
 * Each parsing step takes the remaining text and returns what it left, or an error message, so the
 * steps chain until one fails. The Part passed along does not affect the values, but it selects
 * the wording of errors and turns on the leading-zero rule for pre-release identifiers.
 */
#include <rpc/version.hpp>

#include <fmt/format.h>

namespace rpc {

namespace {

enum class Part : std::uint8_t { major, minor, patch, pre, build };

std::string_view part_name(Part part) {
  switch (part) {
    case Part::major:
      return "major version number";
    case Part::minor:
      return "minor version number";
    case Part::patch:
      return "patch version number";
    case Part::pre:
      return "pre-release identifier";
    case Part::build:
      return "build metadata";
  }
  return "";
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter_or_hyphen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The character at the start of `rest` between single quotes, a whole UTF-8
// sequence when it is one; quotes, backslashes and control characters escaped.
std::string quoted_char(std::string_view rest) {
  // The unsigned copy matters: where plain char is signed, bytes from 0x80 up would be negative
  // and fall into the control-character test below.
  const auto c = static_cast<unsigned char>(rest.front());
  switch (c) {
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case '\0':
      return "'\\0'";
    default:
      break;
  }
  if (c < 0x20 || c == 0x7f) return fmt::format("'\\u{{{:x}}}'", c);
  // The lead byte gives the sequence length, for example 3 for 0xe2. The cut is clamped to the
  // text, so a sequence broken off at the end is not read past.
  std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  return fmt::format("'{}'", rest.substr(0, std::min(length, rest.size())));
}

std::string unexpected_end(Part part) {
  return fmt::format("unexpected end of input while parsing {}", part_name(part));
}
std::string unexpected_char(std::string_view rest, Part part) {
  return fmt::format("unexpected character {} while parsing {}", quoted_char(rest),
                     part_name(part));
}
std::string unexpected_char_after(std::string_view rest, Part part) {
  return fmt::format("unexpected character {} after {}", quoted_char(rest), part_name(part));
}
std::string leading_zero(Part part) {
  return fmt::format("invalid leading zero in {}", part_name(part));
}
std::string empty_segment(Part part) {
  return fmt::format("empty identifier segment in {}", part_name(part));
}

using Step = std::expected<std::string_view, std::string>;  // what is left of the text

Step number(std::string_view text, Part part, std::uint64_t& out) {
  std::size_t length = 0;
  std::uint64_t value = 0;
  while (length < text.size() && is_digit(text[length])) {
    // A value still 0 after at least one digit means the text began with 0. "0" alone passes,
    // while "01" is refused when the 1 is reached.
    if (value == 0 && length > 0) return std::unexpected(leading_zero(part));
    auto digit = static_cast<std::uint64_t>(text[length] - '0');
    // Tests before multiplying, so the sum never wraps. After 1844674407370955161 a digit 5 gives
    // exactly UINT64_MAX and passes; a digit 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10)
      return std::unexpected(fmt::format("value of {} exceeds u64::MAX", part_name(part)));
    value = value * 10 + digit;
    ++length;
  }
  if (length == 0) {
    if (text.empty()) return std::unexpected(unexpected_end(part));
    return std::unexpected(unexpected_char(text, part));
  }
  out = value;
  return text.substr(length);
}

// The dot after a number; a text that ends here ends inside the next part.
Step dot(std::string_view text, Part part, Part next) {
  // "1.2" ends here after the minor number, so the message names the patch number as the part
  // being parsed.
  if (text.empty()) return std::unexpected(unexpected_end(next));
  if (text.front() != '.') return std::unexpected(unexpected_char_after(text, part));
  return text.substr(1);
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers
// take no leading zero.
Step identifiers(std::string_view text, Part part, std::string& out) {
  std::size_t taken = 0;
  std::size_t segment = 0;
  bool has_non_digit = false;
  while (true) {
    std::size_t at = taken + segment;
    if (at < text.size() && (is_digit(text[at]) || is_letter_or_hyphen(text[at]))) {
      has_non_digit = has_non_digit || !is_digit(text[at]);
      ++segment;
      continue;
    }
    const bool at_dot = at < text.size() && text[at] == '.';
    // Catches a missing identifier at the start, between two dots and after a last dot, as in
    // "1.0.0-", "1.0.0-a..b" and "1.0.0-a.".
    if (segment == 0) return std::unexpected(empty_segment(part));
    // For "rc.01", taken is 3 and segment is 2, all digits with a leading 0, so it is refused.
    // "0", "0a" and the same "01" in build metadata pass.
    if (part == Part::pre && segment > 1 && !has_non_digit && text[taken] == '0')
      return std::unexpected(leading_zero(part));
    taken += segment;
    if (!at_dot) break;
    ++taken;
    segment = 0;
    has_non_digit = false;
  }
  out = std::string(text.substr(0, taken));
  return text.substr(taken);
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
  Version v;
  struct NumberStep {
    std::uint64_t Version::*target;
    Part part;
  };
  static constexpr NumberStep numbers[] = {
      {&Version::major, Part::major}, {&Version::minor, Part::minor}, {&Version::patch, Part::patch}};
  Step rest = text;
  for (std::size_t i = 0; i < 3 && rest; ++i) {
    rest = number(*rest, numbers[i].part, v.*numbers[i].target);
    // The patch number takes no dot after it; what follows is left for the suffix checks.
    if (rest && i < 2) rest = dot(*rest, numbers[i].part, numbers[i + 1].part);
  }
  Part last = Part::patch;
  // The pre-release must be tried before the build, since a hyphen is an ordinary character inside
  // build metadata: "1.0.0+a-b" has no pre-release and the build "a-b".
  if (rest && rest->starts_with('-')) {
    last = Part::pre;
    rest = identifiers(rest->substr(1), last, v.pre);
  }
  if (rest && rest->starts_with('+')) {
    last = Part::build;
    rest = identifiers(rest->substr(1), last, v.build);
  }
  if (!rest) return std::unexpected(std::move(rest.error()));
  // `last` is the latest part that was read, so "1.2.3x" reports 'x' after the patch version
  // number, and "1.2.3-rc!" reports '!' after the pre-release identifier.
  if (!rest->empty()) return std::unexpected(unexpected_char_after(*rest, last));
  return v;
}

// Reproduces parsed text exactly, because leading zeros were refused in the numbers and the
// suffixes are kept as written.
std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

json::Value to_value(const Version& version) {
  return version.to_string();
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::Version>::read(const records::Node& node,
                                                          rpc::Version& out) {
  if (node.kind != records::Kind::string)
    return std::unexpected(records::invalid_type(node, "semver version"));
  auto v = rpc::Version::parse(node.string);
  if (!v)
    return std::unexpected(records::Refusal{std::move(v.error()), records::refusal_position(node)});
  out = std::move(*v);
  return {};
}
