#pragma once
// A format-neutral tree of one parsed document (JSON text, a generic JSON
// value, a TOML file), the input of the typed record reader.
//
// Producers fill it; the reader only looks. Object members keep the order the
// producer gives (text order for documents, ascending name order for generic
// JSON values) and duplicates are kept, so the reader can refuse them.
//
// A tagged union sets aside the members beside its tag as buffered content
// (`buffered`, see `buffer`): the variant reads it with a few rules of its own
// (a tag may be a position, a word's single member may be an empty object,
// surplus array elements are counted against the member count).
//
// Positions are optional. A producer that knows them sets `start` (before the
// first byte of the value) and `end` (after its last byte); a line of 0 means
// unknown, and refusals about such a node carry no position. Plain data: any
// thread, no sharing rules.
#include <cstdint>
#include <string>
#include <vector>

namespace records {

struct Position {
  std::uint32_t line = 0;    // counted from 1; 0: unknown
  std::uint32_t column = 0;  // bytes consumed on that line

  bool known() const { return line != 0; }
  bool operator==(const Position&) const = default;
};

enum class Kind : std::uint8_t {
  null,
  boolean,
  signed_integer,    // any int64 (TOML integers; negative JSON integers)
  unsigned_integer,  // any uint64 (non-negative JSON integers)
  floating,
  string,
  array,
  object,
};

struct Member;

struct Node {
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t signed_integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<Node> items;      // array elements
  std::vector<Member> members;  // object members, producer order, duplicates kept
  Position start;               // where reading of this value began
  Position end;                 // where reading of this value stopped
  bool buffered = false;        // set aside by a tagged union (see `buffer`)

  static Node null_value() { return Node{}; }
  static Node of_bool(bool v);
  static Node of_signed(std::int64_t v);
  static Node of_unsigned(std::uint64_t v);
  static Node of_float(double v);
  static Node of_string(std::string v);
  static Node of_array(std::vector<Node> items);
  static Node of_object(std::vector<Member> members);

  bool is_integer() const { return kind == Kind::signed_integer || kind == Kind::unsigned_integer; }
  bool is_number() const { return is_integer() || kind == Kind::floating; }
};

struct Member {
  std::string key;
  Node value;
  Position
      key_end;  // after the key (and the white space behind it), where a refusal of the name points
};

// The node and everything inside it marked as buffered content.
Node buffer(Node node);

}  // namespace records
