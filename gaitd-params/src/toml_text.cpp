/*
 * Writes a node tree as TOML text by recursion. append_table prints a table's plain values first
 * and then passes its subtables and arrays of tables to append_headed, which prints a header and
 * calls append_table again with the longer path. Values that cannot stand under a header go
 * through append_inline on a single line. All functions append to one shared output string, and
 * whether it is still empty decides if a blank line precedes a header.
 */
#include "toml_text.hpp"

#include <fmt/format.h>
#include <records/reader.hpp>

#include <algorithm>
#include <cmath>

#include "toml_string.hpp"

namespace gaitd_params {
namespace {

void append_string(std::string& out, const std::string& text) {
  out += toml_basic_string(text);
}

// Keys that are not bare are written as quoted strings, so a key such as a.b stays one key and is
// not read as two nested ones.
void append_key(std::string& out, const std::string& key) {
  if (is_bare_key(key)) {
    out += key;
  } else {
    append_string(out, key);
  }
}

// Non-finite values are spelled out as TOML's own words before float_text sees them. The sign of a
// NaN is dropped.
std::string float_literal(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return records::float_text(v);
}

// An empty array is excluded because it has no items to put under [[...]] headers and would vanish
// from the output; it is written inline as [] instead. One item that is not an object also makes
// the whole array inline.
bool is_table_array(const records::Node& node) {
  return node.kind == records::Kind::array && !node.items.empty() &&
         std::all_of(node.items.begin(), node.items.end(),
                     [](const records::Node& n) { return n.kind == records::Kind::object; });
}

// Both passes of append_table use this one test, so each member is written exactly once.
bool goes_under_header(const records::Node& node) {
  return node.kind == records::Kind::object || is_table_array(node);
}

void append_inline(std::string& out, const records::Node& node) {
  switch (node.kind) {
    case records::Kind::null:
      out += "{}";
      break;  // no TOML form; never produced for records
    case records::Kind::boolean:
      out += node.boolean ? "true" : "false";
      break;
    case records::Kind::signed_integer:
      out += std::to_string(node.signed_integer);
      break;
    case records::Kind::unsigned_integer:
      out += std::to_string(node.unsigned_integer);
      break;
    case records::Kind::floating:
      out += float_literal(node.floating);
      break;
    case records::Kind::string:
      append_string(out, node.string);
      break;
    case records::Kind::array:
      out += '[';
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (i > 0) out += ", ";
        append_inline(out, node.items[i]);
      }
      out += ']';
      break;
    case records::Kind::object:
      // Reached for objects inside arrays that are not table arrays, since a table's direct object
      // members get headers. Members give { a = 1, b = 2 }, and an empty object gives {}.
      out += '{';
      for (std::size_t i = 0; i < node.members.size(); ++i) {
        out += i > 0 ? ", " : " ";
        append_key(out, node.members[i].key);
        out += " = ";
        append_inline(out, node.members[i].value);
      }
      out += node.members.empty() ? "}" : " }";
      break;
  }
}

// Quotes only the new key, as prefix was already built by this function. "policy" and "skill" give
// policy.skill; an empty prefix adds no dot.
std::string joined(const std::string& prefix, const std::string& key) {
  std::string path = prefix;
  if (!path.empty()) path += '.';
  append_key(path, key);
  return path;
}

// Declared ahead because append_headed and append_table call each other.
void append_table(std::string& out, const std::string& path, const records::Node& table);

void append_headed(std::string& out, const std::string& prefix, const records::Member& member) {
  const std::string path = joined(prefix, member.key);
  if (member.value.kind == records::Kind::object) {
    // Separates tables with a blank line, except when the header is the first thing in the text.
    if (!out.empty()) out += '\n';
    out += '[' + path + "]\n";
    append_table(out, path, member.value);
    return;
  }
  // Each item repeats the full [[path]] header, which is how TOML starts the next element of the
  // same array.
  for (const records::Node& item : member.value.items) {
    if (!out.empty()) out += '\n';
    out += "[[" + path + "]]\n";
    append_table(out, path, item);
  }
}

void append_table(std::string& out, const std::string& path, const records::Node& table) {
  // Plain values have to precede the headers: in TOML a header claims all keys after it, so a key
  // written after [policy.sub] would belong to that subtable and no longer to policy. Order within
  // each of the two groups is kept.
  for (const records::Member& member : table.members) {
    if (goes_under_header(member.value)) continue;
    append_key(out, member.key);
    out += " = ";
    append_inline(out, member.value);
    out += '\n';
  }
  for (const records::Member& member : table.members) {
    if (goes_under_header(member.value)) append_headed(out, path, member);
  }
}

}  // namespace

// The empty path makes the root's plain values come out without a header and gives its direct
// subtables one-part names such as [policy].
std::string toml_text(const records::Node& root) {
  std::string out;
  append_table(out, "", root);
  return out;
}

}  // namespace gaitd_params
