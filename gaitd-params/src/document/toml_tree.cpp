/*
 * Parses TOML text with toml++ and converts the result into record nodes that carry source
 * positions. The nesting check runs before the parser, then convert and convert_table call each
 * other down the tree. A refusal at any level is passed straight up, so the caller gets a whole
 * tree or one refusal with its place. Dates and times become one-member objects under a marker
 * key, which is_datetime recognises.
 */
#include "gaitd_params/toml_tree.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

#include "document/toml_document_index.hpp"

namespace gaitd_params {
namespace {

constexpr std::string_view DATETIME_MARKER = "$__datetime";

records::Position position(const toml::source_region& region) {
  return {static_cast<std::uint32_t>(region.begin.line),
          static_cast<std::uint32_t>(region.begin.column)};
}

// Start and end both get the place where the source node begins, so the pair does not span the
// value.
records::Node positioned(records::Node node, const toml::node& source) {
  node.start = node.end = position(source.source());
  return node;
}

template <class T>
std::string printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Each level of the tree is one level of the conversion's stack; a document
// from outside is refused past this depth rather than allowed to exhaust it.
constexpr int MAX_DEPTH = 128;

records::Result<records::Node> convert(const toml::node& source, int depth);

// Passes `depth` on unchanged, as convert has already added the level for this table.
records::Result<records::Node> convert_table(const toml::table& table, int depth) {
  std::vector<records::Member> members;
  members.reserve(table.size());
  for (const auto& [key, value] : table) {
    records::Position key_at = position(key.source());
    auto converted = convert(value, depth);
    if (!converted) return converted;
    members.push_back({std::string(key.str()), std::move(*converted), key_at});
  }
  // toml++ keeps tables sorted by name; readers report the first fault in
  // document order.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return std::pair(a.key_end.line, a.key_end.column) <
           std::pair(b.key_end.line, b.key_end.column);
  });
  return records::Node::of_object(std::move(members));
}

records::Node datetime(std::string text) {
  std::vector<records::Member> members;
  members.push_back({std::string(DATETIME_MARKER), records::Node::of_string(std::move(text)), {}});
  return records::Node::of_object(std::move(members));
}

// `depth` is the number of tables and arrays around this node, with 0 for the root.
records::Result<records::Node> convert(const toml::node& source, int depth) {
  records::Node node;
  // Depths 0 to 127 pass, so the root and 127 levels below it are accepted. This is needed besides
  // the check on the text, which bounds each key and each value separately: a long dotted header
  // and a deeply nested value under it can each pass and still add up to more than 128.
  if ((source.is_table() || source.is_array()) && depth == MAX_DEPTH) {
    return std::unexpected(
        records::Refusal{fmt::format("tables and arrays nested deeper than {} levels", MAX_DEPTH),
                         position(source.source())});
  }
  switch (source.type()) {
    case toml::node_type::table: {
      auto table = convert_table(*source.as_table(), depth + 1);
      if (!table) return table;
      node = std::move(*table);
      break;
    }
    case toml::node_type::array: {
      std::vector<records::Node> items;
      for (const auto& item : *source.as_array()) {
        auto converted = convert(item, depth + 1);
        if (!converted) return converted;
        items.push_back(std::move(*converted));
      }
      node = records::Node::of_array(std::move(items));
      break;
    }
    case toml::node_type::string:
      node = records::Node::of_string(std::string(source.as_string()->get()));
      break;
    case toml::node_type::integer:
      node = records::Node::of_signed(source.as_integer()->get());
      break;
    case toml::node_type::floating_point:
      node = records::Node::of_float(source.as_floating_point()->get());
      break;
    case toml::node_type::boolean:
      node = records::Node::of_bool(source.as_boolean()->get());
      break;
    case toml::node_type::date:
      node = datetime(printed(source.as_date()->get()));
      break;
    case toml::node_type::time:
      node = datetime(printed(source.as_time()->get()));
      break;
    case toml::node_type::date_time:
      node = datetime(printed(source.as_date_time()->get()));
      break;
    case toml::node_type::none:
      // A node of type none keeps the default-made Node.
      break;
  }
  // Applied last, since the cases above assign a whole new node and would overwrite a position set
  // earlier.
  return positioned(std::move(node), source);
}

}  // namespace

records::Result<records::Node> parse_toml(std::string_view text) {
  // Must stay ahead of toml::parse, whose recursion this check bounds. It returns nothing for
  // other faults, which the parser then reports itself.
  if (auto fault = edit::nesting_fault(text)) {
    return std::unexpected(records::Refusal{
        fault->message,
        {static_cast<std::uint32_t>(fault->line), static_cast<std::uint32_t>(fault->column)}});
  }
  try {
    toml::table root = toml::parse(text);
    return convert(root, 0);
  } catch (const toml::parse_error& error) {
    return std::unexpected(
        records::Refusal{std::string(error.description()), position(error.source())});
  }
}

// Judged by shape alone: an object with exactly one member, named by the marker. The kind of that
// member's value is not looked at.
bool is_datetime(const records::Node& node) {
  return node.kind == records::Kind::object && node.members.size() == 1 &&
         node.members.front().key == DATETIME_MARKER;
}

}  // namespace gaitd_params
