#pragma once
// A one-pass reader over one JSON text, for readers that take a record
// straight from a line (the envelope) and for the generic readers of
// reader.hpp. It reads the text without copying it and reports faults in the
// family's wording with " at line L column C": the line counted from 1, the
// column as the bytes consumed on that line when the fault was found.
//
// Nesting of arrays and objects is limited to 128 levels; deeper is
// "recursion limit exceeded". White space is space, tab, line feed, carriage
// return. One cursor per text and thread.
#include <json/value.hpp>
#include <records/node.hpp>
#include <zorl/error.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

inline constexpr int kMaxDepth = 128;

class Cursor {
 public:
  // A number as read: unsigned for non-negative integers, signed for negative
  // ones, float for the rest (fractions, exponents, "-0", beyond 64 bits).
  enum class NumberKind : std::uint8_t { unsigned_integer, signed_integer, floating };
  struct Number {
    NumberKind kind = NumberKind::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  explicit Cursor(std::string_view text) : text_(text) {}
  // A text that sits inside `levels_taken` open arrays or objects of a
  // larger one: the nesting limit counts them.
  Cursor(std::string_view text, int levels_taken)
      : text_(text), remaining_depth_(kMaxDepth - levels_taken) {}

  // --- position and faults ---
  // Where reading stopped: after the bytes consumed so far.
  records::Position position() const;
  // A fault after the bytes consumed so far; also how a reader places its
  // own texts ("missing field `x`").
  zorl::Error fault(std::string_view message) const;
  // A fault at the next byte (after skipping nothing).
  zorl::Error fault_at_next(std::string_view message) const;

  // --- bytes ---
  // Skips white space; returns the next byte, or -1 at the end of the text.
  int peek_significant() {
    // Compact text has no white space between tokens: the common case.
    if (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    }
    return skip_space();
  }
  void bump() { ++pos_; }

  // --- structure, for record readers ---
  // Enters an array or object at the cursor's '[' or '{' (consumes it).
  zorl::Result<void> enter() {
    if (remaining_depth_ == 0) return too_deep();
    --remaining_depth_;
    bump();
    return {};
  }
  // Before each element of an array: true with the cursor at the element,
  // false at the closing ']' (not consumed).
  zorl::Result<bool> next_element(bool& first);
  // Consumes the ']' of an array whose reader took what it wanted.
  zorl::Result<void> end_array();
  // Before each member of an object: true with the key read into `key`,
  // false at the closing '}' (not consumed). Call colon() before the value.
  zorl::Result<bool> next_member(bool& first, std::string& key);
  zorl::Result<void> colon();
  // Consumes the '}' of an object.
  zorl::Result<void> end_object();
  // Leaves the level taken by enter().
  void leave() { ++remaining_depth_; }
  // After the value: only white space may follow.
  zorl::Result<void> finish();

  // --- values ---
  zorl::Result<Value> value();
  // A tree with positions and members in text order, duplicates kept.
  zorl::Result<records::Node> node();
  // Checks and passes over one value.
  zorl::Result<void> skip();
  // A JSON string, or "invalid type: <found>, expected a string".
  zorl::Result<std::string> string_value();
  // The fault for a value of the wrong kind at the cursor:
  // "invalid type: <found>, expected <expected>"; scalars are read first,
  // sequences and maps are named without reading them.
  zorl::Error invalid_type(std::string_view expected);

 private:
  template <class Build>
  zorl::Result<void> any(Build& build, typename Build::Out& out);
  template <class Build>
  bool usual_number(Build& build, typename Build::Out& out);
  int skip_space();
  zorl::Result<Number> number();
  zorl::Result<Number> number_in_full();  // every shape and fault
  // Whether the next byte, white space not skipped, is `c`.
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool element_follows(bool& first);
  bool key_follows(bool& first);                     // consumes up to the key's opening quote
  zorl::Result<void> string_into(std::string& out);  // after the opening quote
  // After the opening quote: whether the string is plain ASCII ended by its
  // quote within the words scanned; then `out` views it and it is consumed.
  bool plain_string(std::string_view& out);
  // After the opening quote: a view of the text when the string has no
  // escape, otherwise decoded into `scratch` and a view of that.
  zorl::Result<std::string_view> string_in_place(std::string& scratch);
  // The end of the plain bytes from `from` on; `malformed` when a byte of
  // them is not valid UTF-8.
  std::size_t plain_run(std::size_t from, bool& malformed) const;
  bool whole_word(std::string_view word);             // a literal in one step
  zorl::Result<void> literal(std::string_view rest);  // after its first letter
  zorl::Result<void> unicode_escape(std::string& out);
  zorl::Result<std::uint16_t> hex4();
  zorl::Result<void> too_deep() const;
  records::Position position_at(std::size_t offset) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  int remaining_depth_ = kMaxDepth;
};

}  // namespace json
