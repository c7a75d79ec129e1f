/*
 * Turns a tree of nodes into TOML text by recursion. append_table writes a table's plain members,
 * then hands the rest to append_headed, which writes a header with the full dotted path and calls
 * append_table for the body. The string being built is passed down by reference, so the order of
 * calls is the order of the text.
 */
#include "document/toml_text.hpp"

#include <algorithm>

#include "gaitd_params/toml_document.hpp"

namespace gaitd_params {
namespace {

void append_key(std::string& out, const std::string& key) {
  out += edit::toml_key_text(key);
}

// An empty array is not one, as it would give no header and vanish; it is written as `[]` instead.
bool is_table_array(const records::Node& node) {
  return node.kind == records::Kind::array && !node.items.empty() &&
         std::all_of(node.items.begin(), node.items.end(),
                     [](const records::Node& n) { return n.kind == records::Kind::object; });
}

bool goes_under_header(const records::Node& node) {
  return node.kind == records::Kind::object || is_table_array(node);
}

// `prefix` is already written text and is not quoted again: `a` and the key `b c` give `a."b c"`.
std::string joined(const std::string& prefix, const std::string& key) {
  std::string path = prefix;
  if (!path.empty()) path += '.';
  append_key(path, key);
  return path;
}

void append_table(std::string& out, const std::string& path, const records::Node& table);

void append_headed(std::string& out, const std::string& prefix, const records::Member& member) {
  const std::string path = joined(prefix, member.key);
  if (member.value.kind == records::Kind::object) {
    if (!out.empty()) out += '\n';
    out += '[' + path + "]\n";
    append_table(out, path, member.value);
    return;
  }
  for (const records::Node& item : member.value.items) {
    if (!out.empty()) out += '\n';
    out += "[[" + path + "]]\n";
    append_table(out, path, item);
  }
}

void append_table(std::string& out, const std::string& path, const records::Node& table) {
  // Plain keys must come first, because a key written after a sub-table's header would belong to
  // that sub-table.
  for (const records::Member& member : table.members) {
    if (goes_under_header(member.value)) continue;
    append_key(out, member.key);
    out += " = ";
    out += edit::toml_value_text(member.value);
    out += '\n';
  }
  for (const records::Member& member : table.members) {
    if (goes_under_header(member.value)) append_headed(out, path, member);
  }
}

}  // namespace

std::string toml_text(const records::Node& root) {
  std::string out;
  append_table(out, "", root);
  return out;
}

}  // namespace gaitd_params
