/*
 * Builds the wording of refusals raised while records are read, and shows the offending value
 * inside it. The builders for a wrong type or value pass the node through describe, which leans on
 * float_text and append_quoted, and take the place from refusal_position. The builders for lengths
 * and names get their position from the caller instead. Position and message stay apart until
 * Refusal::text joins them, and nothing here keeps state between calls.
 */
#include <records/float_text.hpp>
#include <records/reader.hpp>

#include <fmt/format.h>

namespace records {

std::string Refusal::text() const {
  if (!at.known()) return message;
  return fmt::format("{} at line {} column {}", message, at.line, at.column);
}

// What write_float returns bounds the string, so buf needs no terminating zero.
std::string float_text(double v) {
  char buf[kFloatTextMax];
  return std::string(buf, write_float(v, buf));
}

namespace {

// Quotes a text the way refusals show it: escapes for quote, backslash and
// control characters, everything else unchanged.
void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up compare as large numbers and not as negatives below
    // 0x20.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::signed_integer:
      return fmt::format("integer `{}`", node.signed_integer);
    case Kind::unsigned_integer:
      return fmt::format("integer `{}`", node.unsigned_integer);
    case Kind::floating:
      return "floating point `" + float_text(node.floating) + "`";
    case Kind::string: {
      std::string out = "string ";
      append_quoted(out, node.string);
      return out;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  // Reached only when kind holds none of the values listed above.
  return "null";
}

// An empty list gives an empty string, so unknown_field and unknown_variant word that case
// themselves before calling here.
std::string list_names(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  if (names.size() > 2) out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// A sequence or map is refused where it starts, a scalar where it ends: in {"vx": [1]} that is
// column 7, in {"vy": "a"} column 10.
Position refusal_position(const Node& node) {
  return node.kind == Kind::array || node.kind == Kind::object ? node.start : node.end;
}

Refusal invalid_type(const Node& found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(found), expected),
          refusal_position(found)};
}

Refusal invalid_value(const Node& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected),
          refusal_position(found)};
}

Refusal invalid_length(std::size_t length, std::string_view expected, Position at) {
  return {fmt::format("invalid length {}, expected {}", length, expected), at};
}

Refusal missing_field(std::string_view name, Position at) {
  return {fmt::format("missing field `{}`", name), at};
}

Refusal duplicate_field(std::string_view name, Position at) {
  return {fmt::format("duplicate field `{}`", name), at};
}

Refusal unknown_field(std::string_view name, std::span<const std::string_view> expected,
                      Position at) {
  if (expected.empty()) return {fmt::format("unknown field `{}`, there are no fields", name), at};
  return {fmt::format("unknown field `{}`, expected {}", name, list_names(expected)), at};
}

Refusal unknown_variant(std::string_view name, std::span<const std::string_view> expected,
                        Position at) {
  if (expected.empty())
    return {fmt::format("unknown variant `{}`, there are no variants", name), at};
  return {fmt::format("unknown variant `{}`, expected {}", name, list_names(expected)), at};
}

}  // namespace records
