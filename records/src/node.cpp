/*
 * Builds nodes of one kind each, setting `kind` together with the one payload that goes with it;
 * the other payloads stay at their defaults and both positions stay unknown until a producer sets
 * them.
 */
#include <records/node.hpp>

#include <utility>

namespace records {

Node Node::of_bool(bool v) {
  Node n;
  n.kind = Kind::boolean;
  n.boolean = v;
  return n;
}

Node Node::of_signed(std::int64_t v) {
  Node n;
  n.kind = Kind::signed_integer;
  n.signed_integer = v;
  return n;
}

Node Node::of_unsigned(std::uint64_t v) {
  Node n;
  n.kind = Kind::unsigned_integer;
  n.unsigned_integer = v;
  return n;
}

Node Node::of_float(double v) {
  Node n;
  n.kind = Kind::floating;
  n.floating = v;
  return n;
}

Node Node::of_string(std::string v) {
  Node n;
  n.kind = Kind::string;
  n.string = std::move(v);
  return n;
}

Node Node::of_array(std::vector<Node> items) {
  Node n;
  n.kind = Kind::array;
  n.items = std::move(items);
  return n;
}

Node Node::of_object(std::vector<Member> members) {
  Node n;
  n.kind = Kind::object;
  n.members = std::move(members);
  return n;
}

// Recurses through elements and member values, because readers test the flag on the nested node
// they hold. Moving each child out and back avoids copying subtrees; keys and positions are kept.
Node buffer(Node node) {
  node.buffered = true;
  for (Node& item : node.items) item = buffer(std::move(item));
  for (Member& member : node.members) member.value = buffer(std::move(member.value));
  return node;
}

}  // namespace records
