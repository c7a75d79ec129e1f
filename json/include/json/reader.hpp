#pragma once
// Reading whole JSON texts: one value, optionally surrounded by white space,
// nothing after it ("trailing characters"). Faults carry the family's wording
// and " at line L column C" (see cursor.hpp).
//
// `parse` gives a generic Value: an object's members sorted by name, the last
// of a repeated name kept. `parse_node` gives a records::Node with members in
// text order, repeats kept, and positions, for reading records straight from
// text; `read_text<T>` does both steps. Pure functions; any thread.
#include <json/value.hpp>
#include <records/node.hpp>
#include <records/reader.hpp>
#include <zorl/error.hpp>

#include <string_view>

namespace json {

zorl::Result<Value> parse(std::string_view text);
zorl::Result<records::Node> parse_node(std::string_view text);

// The same tree without positions, for values already parsed (the params of a
// call): their refusals carry no line and column.
records::Node to_node(const Value& value);
// The same into `into`, whose lists (and theirs) keep their capacity: read
// into a node kept for it, a value of the same shape as the last makes no
// heap call.
void to_node(const Value& value, records::Node& into);
Value to_value(const records::Node& node);

// A record read straight from text; the refusal text ends with its position.
template <class T>
zorl::Result<T> read_text(std::string_view text) {
  auto node = parse_node(text);
  if (!node) return std::unexpected(std::move(node.error()));
  auto record = records::read<T>(*node);
  if (!record) return zorl::fail(record.error().text());
  return std::move(*record);
}

// A record read from a parsed value; the refusal text has no position.
template <class T>
zorl::Result<T> read_value(const Value& value) {
  auto record = records::read<T>(to_node(value));
  if (!record) return zorl::fail(std::move(record.error().message));
  return std::move(*record);
}

}  // namespace json

// Members that hold any JSON value.
template <>
struct records::ValueReader<json::Value> {
  static records::Outcome read(const records::Node& node, json::Value& out) {
    out = json::to_value(node);
    return {};
  }
};
