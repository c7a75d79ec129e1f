/*
 * Turns TOML text into a tree of records::Node, with toml++ as the parser. parse_toml passes the
 * root table to convert, which handles arrays and scalars itself and sends tables through
 * convert_table, which calls back into convert for each value. Nodes leave convert stamped with
 * their source position. Dates and times become a one-member object that is_datetime recognises
 * afterwards, and a syntax error comes back as a Refusal instead of an exception.
 */
#include "gaitd_params/toml_tree.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

namespace gaitd_params {
namespace {

constexpr std::string_view DATETIME_MARKER = "$__datetime";

records::Position position(const toml::source_region& region) {
  return {static_cast<std::uint32_t>(region.begin.line),
          static_cast<std::uint32_t>(region.begin.column)};
}

records::Node positioned(records::Node node, const toml::node& source) {
  // Both ends get the region's beginning, so a node marks a point and not a span.
  node.start = node.end = position(source.source());
  return node;
}

template <class T>
std::string printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

records::Node convert(const toml::node& source);

records::Node convert_table(const toml::table& table) {
  std::vector<records::Member> members;
  members.reserve(table.size());
  for (const auto& [key, value] : table) {
    records::Position key_at = position(key.source());
    members.push_back({std::string(key.str()), convert(value), key_at});
  }
  // toml++ keeps tables sorted by name; readers report the first fault in
  // document order.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    // The line decides before the column: a key at 2:9 sorts ahead of one at 3:1. Here key_end
    // holds the place where the key begins.
    return std::pair(a.key_end.line, a.key_end.column) <
           std::pair(b.key_end.line, b.key_end.column);
  });
  return records::Node::of_object(std::move(members));
}

records::Node datetime(std::string text) {
  std::vector<records::Member> members;
  // Only the outer object gets a position, from convert; the member and its string keep their
  // default one.
  members.push_back({std::string(DATETIME_MARKER), records::Node::of_string(std::move(text)), {}});
  return records::Node::of_object(std::move(members));
}

records::Node convert(const toml::node& source) {
  records::Node node;
  switch (source.type()) {
    case toml::node_type::table:
      node = convert_table(*source.as_table());
      break;
    case toml::node_type::array: {
      std::vector<records::Node> items;
      for (const auto& item : *source.as_array()) items.push_back(convert(item));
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
    // Leaves the default-constructed node, which is still stamped below.
    case toml::node_type::none:
      break;
  }
  return positioned(std::move(node), source);
}

}  // namespace

records::Result<records::Node> parse_toml(std::string_view text) {
  try {
    toml::table root = toml::parse(text);
    return convert(root);
  } catch (const toml::parse_error& error) {
    // The description is copied because the exception object is gone once the handler ends.
    return std::unexpected(
        records::Refusal{std::string(error.description()), position(error.source())});
  }
}

bool is_datetime(const records::Node& node) {
  // The size test keeps a table that has the marker among other keys from passing as a date.
  return node.kind == records::Kind::object && node.members.size() == 1 &&
         node.members.front().key == DATETIME_MARKER;
}

}  // namespace gaitd_params
