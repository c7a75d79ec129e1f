/*
 * Finds a setting's value in the document, turns values into display text and compares them.
 * file_value locates the written text through the statement list, parses it by itself and keeps
 * both the node and the text. value_text formats simple kinds from the node and falls back on the
 * written text for the others. same_value compares nodes by meaning, so differing number kinds can
 * still be equal.
 */
#include "gaitd_params/value_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gaitd_params/toml_tree.hpp"

namespace gaitd_params::edit {
namespace {

std::string_view text_of(const TomlDocument& document, Span span) {
  return std::string_view(document.text()).substr(span.begin, span.end - span.begin);
}

// The written value of section.field, when the file holds it as a plain value.
std::optional<std::string_view> written_value(const TomlDocument& document,
                                              std::string_view section, std::string_view field) {
  const std::vector<Statement>& statements = document.statements();
  for (const Statement& s : statements) {
    if (s.kind != Statement::Kind::key_value) continue;
    // An owner of -1 means the statement stands under no header. It can then match as a dotted
    // key, control.hz = 50, or as a member of an inline table, control = { hz = 50 }.
    if (s.owner == -1) {
      if (key_is(s.key, {section, field})) return text_of(document, s.value);
      if (!s.inline_table || !key_is(s.key, {section})) continue;
      for (const InlineMember& member : s.members) {
        if (key_is(member.key, {field})) return text_of(document, member.value);
      }
      continue;
    }
    // Otherwise owner is the index of the header the statement belongs to. Only a plain table
    // header counts, so keys under other kinds of header are passed over.
    const Statement& header = statements[static_cast<std::size_t>(s.owner)];
    if (header.kind == Statement::Kind::table && key_is(header.key, {section}) &&
        key_is(s.key, {field}))
      return text_of(document, s.value);
  }
  return std::nullopt;
}

// Gives the fewest digits that read back as the same double, never with an exponent: 0.5 gives
// "0.5" and 1.0 gives "1".
std::string shortest_decimal(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[400];  // room for the longest fixed form of any double
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

bool is_float_like(const records::Node& node) {
  return node.kind == records::Kind::floating;
}

// Call this for number nodes only, since every kind but the two integers reads the floating
// member.
double as_double(const records::Node& node) {
  switch (node.kind) {
    case records::Kind::signed_integer:
      return static_cast<double>(node.signed_integer);
    case records::Kind::unsigned_integer:
      return static_cast<double>(node.unsigned_integer);
    default:
      return node.floating;
  }
}

}  // namespace

TomlValue staged_value(const records::Node& node) {
  return {node, toml_value_text(node)};
}

std::optional<TomlValue> file_value(const Editor& editor, std::string_view key) {
  // Splits at the first dot, so "media.bitrate" becomes media and bitrate; a key without a dot has
  // no value.
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto written = written_value(editor.document(), key.substr(0, dot), key.substr(dot + 1));
  if (!written) return std::nullopt;
  // The document already read as TOML, so its value reads alone.
  auto tree = parse_toml("v = " + std::string(*written));
  if (!tree || tree->members.size() != 1) return std::nullopt;
  return TomlValue{std::move(tree->members.front().value), std::string(*written)};
}

std::string value_text(const TomlValue& value) {
  const records::Node& node = value.node;
  // Dates are caught before the switch and shown as written, whatever kind their node has.
  if (is_datetime(node)) return value.written;
  switch (node.kind) {
    case records::Kind::string:
      return node.string;
    case records::Kind::signed_integer:
      return std::to_string(node.signed_integer);
    case records::Kind::unsigned_integer:
      return std::to_string(node.unsigned_integer);
    case records::Kind::floating:
      return shortest_decimal(node.floating);
    case records::Kind::boolean:
      return node.boolean ? "true" : "false";
    case records::Kind::array:
    case records::Kind::object:
    case records::Kind::null:
      break;
  }
  return value.written;
}

bool same_value(const records::Node& a, const records::Node& b) {
  if (a.is_number() && b.is_number()) {
    // One floating side is enough to compare both as doubles, so 50 equals 50.0. Integers beyond
    // 2^53 may be rounded here, and nan equals nothing.
    if (is_float_like(a) || is_float_like(b)) return as_double(a) == as_double(b);
    if (a.kind == b.kind)
      return a.kind == records::Kind::signed_integer ? a.signed_integer == b.signed_integer
                                                     : a.unsigned_integer == b.unsigned_integer;
    const records::Node& s = a.kind == records::Kind::signed_integer ? a : b;
    const records::Node& u = a.kind == records::Kind::signed_integer ? b : a;
    // The sign is tested before the cast, because -1 would turn into the largest 64-bit unsigned
    // value and could match it.
    return s.signed_integer >= 0 &&
           static_cast<std::uint64_t>(s.signed_integer) == u.unsigned_integer;
  }
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case records::Kind::null:
      return true;
    case records::Kind::boolean:
      return a.boolean == b.boolean;
    case records::Kind::string:
      return a.string == b.string;
    case records::Kind::array:
      // Passing both end iterators makes arrays of different length unequal. Items go through
      // same_value again, so [1] equals [1.0].
      return std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(), same_value);
    case records::Kind::object:
      // Members are compared pairwise in order, so the same keys in another order count as
      // different.
      return std::equal(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
                        [](const records::Member& x, const records::Member& y) {
                          return x.key == y.key && same_value(x.value, y.value);
                        });
    default:
      return false;
  }
}

}  // namespace gaitd_params::edit
