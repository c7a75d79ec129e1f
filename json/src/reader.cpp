/*
 * Reads JSON text into a Value or a records::Node through a Cursor, and converts either tree into
 * the other by recursion over its kinds. Both parses share one helper, which runs the chosen
 * Cursor read and then has the cursor confirm that the text is used up. A Value has no place for
 * the positions a Node carries, so to_value drops them and to_node leaves them empty.
 */
#include <json/cursor.hpp>
#include <json/reader.hpp>

namespace json {

namespace {

// What `read` takes from the start of the text, when only white space
// follows it. One result object from the read to the caller: a tree is not
// moved on its way out.
template <class T>
zorl::Result<T> whole(std::string_view text, zorl::Result<T> (Cursor::*read)()) {
  Cursor cursor(text);
  zorl::Result<T> out = (cursor.*read)();
  if (out) {
    // A complete value with more text behind it is still a failure: for `1 2` the read gives 1,
    // then finish fails and its error replaces the value. After a failed read finish is not
    // called, so the first error is the one reported.
    if (auto end = cursor.finish(); !end) out = std::unexpected(std::move(end.error()));
  }
  return out;
}

}  // namespace

zorl::Result<Value> parse(std::string_view text) {
  return whole(text, &Cursor::value);
}

zorl::Result<records::Node> parse_node(std::string_view text) {
  return whole(text, &Cursor::node);
}

// Writes into a node that may still hold an earlier value of another kind, so the scalar fields
// and positions are reset before the kind is looked at.
void to_node(const Value& value, records::Node& into) {
  using records::Kind;
  into.boolean = false;
  into.signed_integer = 0;
  into.unsigned_integer = 0;
  into.floating = 0;
  into.string.clear();
  into.start = {};
  into.end = {};
  into.buffered = false;
  // Items stay when the new value is an array too, and members likewise for an object: resize then
  // keeps the nodes already there and the recursion overwrites each. Three items written over five
  // drop the last two and reuse the first three.
  if (!value.is_array()) into.items.clear();
  if (!value.is_object()) into.members.clear();
  switch (value.kind()) {
    case Value::Kind::null:
      into.kind = Kind::null;
      return;
    case Value::Kind::boolean:
      into.kind = Kind::boolean;
      into.boolean = value.as_bool();
      return;
    case Value::Kind::unsigned_integer:
      into.kind = Kind::unsigned_integer;
      into.unsigned_integer = value.as_unsigned();
      return;
    case Value::Kind::signed_integer:
      into.kind = Kind::signed_integer;
      into.signed_integer = value.as_signed();
      return;
    case Value::Kind::floating:
      into.kind = Kind::floating;
      into.floating = value.as_float();
      return;
    case Value::Kind::string:
      into.kind = Kind::string;
      into.string.assign(value.as_string());
      return;
    case Value::Kind::array: {
      into.kind = Kind::array;
      const auto& items = value.as_array();
      into.items.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) to_node(items[i], into.items[i]);
      return;
    }
    case Value::Kind::object: {
      into.kind = Kind::object;
      into.members.resize(value.as_object().size());
      std::size_t i = 0;
      for (const auto& [name, member] : value.as_object()) {
        records::Member& out = into.members[i++];
        out.key.assign(name);
        // A reused member still has the position of its earlier key, and the recursion below
        // resets only the member's value.
        out.key_end = {};
        to_node(member, out.value);
      }
      return;
    }
  }
}

// Builds a new tree from the leaves up, each child finished before it is moved into its parent's
// list; the overload above fills an existing node instead.
records::Node to_node(const Value& value) {
  using records::Node;
  switch (value.kind()) {
    case Value::Kind::null:
      return Node();
    case Value::Kind::boolean:
      return Node::of_bool(value.as_bool());
    case Value::Kind::unsigned_integer:
      return Node::of_unsigned(value.as_unsigned());
    case Value::Kind::signed_integer:
      return Node::of_signed(value.as_signed());
    case Value::Kind::floating:
      return Node::of_float(value.as_float());
    case Value::Kind::string:
      return Node::of_string(value.as_string());
    case Value::Kind::array: {
      std::vector<Node> items;
      items.reserve(value.as_array().size());
      for (const Value& item : value.as_array()) items.push_back(to_node(item));
      return Node::of_array(std::move(items));
    }
    case Value::Kind::object: {
      std::vector<records::Member> members;
      members.reserve(value.as_object().size());
      for (const auto& [name, member] : value.as_object())
        members.push_back(records::Member{name, to_node(member), {}});
      return Node::of_object(std::move(members));
    }
  }
  return Node();
}

Value to_value(const records::Node& node) {
  using records::Kind;
  switch (node.kind) {
    case Kind::null:
      return Value();
    case Kind::boolean:
      return Value(node.boolean);
    case Kind::signed_integer:
      return Value(node.signed_integer);
    case Kind::unsigned_integer:
      return Value(node.unsigned_integer);
    case Kind::floating:
      return Value(node.floating);
    case Kind::string:
      return Value(node.string);
    case Kind::array: {
      Array items;
      items.reserve(node.items.size());
      for (const records::Node& item : node.items) items.push_back(to_value(item));
      return Value(std::move(items));
    }
    case Kind::object: {
      Object::Entries entries;
      entries.reserve(node.members.size());
      for (const records::Member& m : node.members) entries.emplace_back(m.key, to_value(m.value));
      // A node's members may stand in any order and repeat a name, while an Object holds each name
      // once in ascending order: b:1, a:2, b:3 becomes a:2, b:3.
      return Value(Object::from_unsorted(std::move(entries)));
    }
  }
  return Value();
}

}  // namespace json
