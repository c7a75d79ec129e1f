/*
 * Walks JSON text with one cursor: `pos_` is the next unread byte, and `line_` and `line_start_`
 * move along as whitespace is skipped. `any` reads one whole value, recursing into arrays and
 * objects, and reports what it finds to a builder; `value`, `node` and `skip` differ just in the
 * builder they pass. Inside containers a compact step is tried first, and the full step, which
 * skips whitespace and words the faults, takes over when that declines. A caller stepping by hand
 * sets `first` to true, alternates `next_element` or `next_member` and `colon` with reading a
 * value, then calls `end_array` or `end_object`. `finish` then checks that only whitespace is
 * left.
 */
#include <json/cursor.hpp>

#include "builders.hpp"
#include "digits.hpp"
#include "plain_ascii.hpp"
#include "usual_number.hpp"

#include <records/reader.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

namespace json {

using detail::is_digit;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The number's part of an "invalid type" message: 3 gives "integer `3`", while a floating value
// goes through `records::float_text`.
std::string describe_number(const Cursor::Number& n) {
  switch (n.kind) {
    case Cursor::NumberKind::unsigned_integer:
      return fmt::format("integer `{}`", n.u);
    case Cursor::NumberKind::signed_integer:
      return fmt::format("integer `{}`", n.i);
    case Cursor::NumberKind::floating:
      return "floating point `" + records::float_text(n.f) + "`";
  }
  return {};
}

}  // namespace

// Scans from the start of the current line instead of trusting `line_`, because a failed token may
// have consumed a newline that `skip_space` never counted. With the line starting at 0, text "a",
// newline, "bc" and offset 3, the newline at 1 moves `start` to 2, giving the next line and column
// 1. The scan is linear in the line's length.
records::Position Cursor::position_at(std::size_t offset) const {
  std::uint32_t line = line_;
  std::size_t start = line_start_;
  for (std::size_t i = line_start_; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return {line, static_cast<std::uint32_t>(offset - start)};
}

// Needs no scan, but is right only while no uncounted newline lies between `line_start_` and
// `pos_`. Tokens read successfully keep this true, since a string with a raw newline is refused.
records::Position Cursor::position() const {
  return {line_, static_cast<std::uint32_t>(pos_ - line_start_)};
}

// For faults noticed after the offending byte was consumed: the column is the number of bytes of
// the line already read, so that byte is included.
zorl::Error Cursor::fault(std::string_view message) const {
  records::Position at = position_at(pos_);
  return zorl::Error(fmt::format("{} at line {} column {}", message, at.line, at.column));
}

// For faults noticed by peeking: the byte at the cursor is still unread, so one is added to give
// the same column as if it had been consumed. At the end of the text there is no such byte, hence
// the `min`.
zorl::Error Cursor::fault_at_next(std::string_view message) const {
  records::Position at = position_at(std::min(text_.size(), pos_ + 1));
  return zorl::Error(fmt::format("{} at line {} column {}", message, at.line, at.column));
}

// Returns the next significant byte without consuming it, or -1 at the end. The cast to unsigned
// char keeps a byte 0xFF at 255, distinct from that -1.
int Cursor::skip_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (!is_space(c)) return static_cast<unsigned char>(c);
    if (c == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
  return -1;
}

zorl::Result<void> Cursor::too_deep() const {
  return zorl::fail(fault_at_next("recursion limit exceeded"));
}

// Moves to the next element. True leaves the cursor on the element's first byte; false leaves it
// on the `]`, which `end_array` must still consume. `first` has to be true before the first call
// and is cleared here, since a comma is required before every later element. In `[,1]` the comma
// is not taken as a separator, so the value reader meets it and refuses it.
zorl::Result<bool> Cursor::next_element(bool& first) {
  int c = peek_significant();
  if (c == ']') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_significant();
  } else if (c == -1) {
    return zorl::fail(fault_at_next("EOF while parsing a list"));
  } else if (first) {
    first = false;
  } else {
    return zorl::fail(fault_at_next("expected `,` or `]`"));
  }
  // An empty array has already returned above, so a `]` seen here can only follow a comma, as in
  // `[1,]`.
  if (c == ']') return zorl::fail(fault_at_next("trailing comma"));
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a value"));
  return true;
}

zorl::Result<void> Cursor::end_array() {
  int c = peek_significant();
  if (c == ']') {
    bump();
    return {};
  }
  // The comma is consumed first so that the fault points at what comes after it.
  if (c == ',') {
    bump();
    if (peek_significant() == ']') return zorl::fail(fault_at_next("trailing comma"));
    return zorl::fail(fault_at_next("trailing characters"));
  }
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a list"));
  return zorl::fail(fault_at_next("trailing characters"));
}

// The object's counterpart of `next_element`: true means the name has been decoded into `key` and
// the cursor is past its closing quote, with the colon still to be read.
zorl::Result<bool> Cursor::next_member(bool& first, std::string& key) {
  int c = peek_significant();
  if (c == '}') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_significant();
  } else if (c == -1) {
    return zorl::fail(fault_at_next("EOF while parsing an object"));
  } else if (first) {
    first = false;
  } else {
    return zorl::fail(fault_at_next("expected `,` or `}`"));
  }
  if (c == '"') {
    bump();
    // `string_into` appends, so the previous member's name has to go first.
    key.clear();
    if (auto r = string_into(key); !r) return zorl::fail(r.error());
    return true;
  }
  if (c == '}') return zorl::fail(fault_at_next("trailing comma"));
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a value"));
  return zorl::fail(fault_at_next("key must be a string"));
}

zorl::Result<void> Cursor::colon() {
  int c = peek_significant();
  if (c == ':') {
    bump();
    return {};
  }
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing an object"));
  return zorl::fail(fault_at_next("expected `:`"));
}

zorl::Result<void> Cursor::end_object() {
  int c = peek_significant();
  if (c == '}') {
    bump();
    return {};
  }
  if (c == ',') return zorl::fail(fault_at_next("trailing comma"));
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing an object"));
  return zorl::fail(fault_at_next("trailing characters"));
}

zorl::Result<void> Cursor::finish() {
  if (peek_significant() != -1) return zorl::fail(fault_at_next("trailing characters"));
  return {};
}

// Reads the letters after the first one, which the caller has already consumed. Each byte is taken
// before it is compared, so for `nxll` the fault falls on column 2, at the `x`.
zorl::Result<void> Cursor::literal(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return zorl::fail(fault("EOF while parsing a value"));
    char c = text_[pos_++];
    if (c != expected) return zorl::fail(fault("expected ident"));
  }
  return {};
}

// Whether `word` stands at the cursor, in one comparison of its length;
// then it is consumed. Otherwise the letter by letter reader finds the
// fault where it is.
[[gnu::always_inline]] inline bool Cursor::whole_word(std::string_view word) {
  // What follows the word is not looked at: in `nullx` the `x` is left for the next step to
  // refuse.
  if (!text_.substr(pos_).starts_with(word)) return false;
  pos_ += word.size();
  return true;
}

// Compact text's usual steps, taken without the full rules when the next
// bytes leave no doubt; otherwise nothing is consumed and the full step
// decides, faults included.
[[gnu::always_inline]] inline bool Cursor::element_follows(bool& first) {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  const char c = text_[pos_];
  if (first) {
    // `first` stays true when this declines, so `next_element` still knows that no comma is due.
    if (c == ']' || is_space(c)) return false;
    first = false;
    return true;
  }
  if (c != ',' || pos_ + 1 >= n) return false;
  const char next = text_[pos_ + 1];
  // The comma is still unread here, so for `,]` or a comma before whitespace the full step sees it
  // and decides.
  if (next == ']' || is_space(next)) return false;
  bump();
  return true;
}

// Takes the opening quote too, with its comma if one is due, so that on true the cursor stands on
// the first byte of the name, where `plain_string` and `string_in_place` expect it.
[[gnu::always_inline]] inline bool Cursor::key_follows(bool& first) {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  if (first) {
    if (text_[pos_] != '"') return false;
    first = false;
    bump();
    return true;
  }
  if (text_[pos_] != ',' || pos_ + 1 >= n || text_[pos_ + 1] != '"') return false;
  pos_ += 2;
  return true;
}

// Expects the cursor just past the opening quote. On true, `out` is a view into the text itself,
// nothing is copied, and the closing quote is consumed. On false the cursor has not moved, so the
// caller can start the same string again with `string_in_place`.
[[gnu::always_inline]] inline bool Cursor::plain_string(std::string_view& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t left = text_.size() - pos_;
  std::size_t run = pos_;
#if defined(__SSE2__)
  // Most names and strings end within their first 16 bytes: those are
  // looked at here, the rest by the leaf.
  if (left >= 16) {
    const unsigned marks = detail::plain_marks(bytes + pos_);
    // The lowest set bit is the index of the first byte that ends the run: marks of 0b1000 mean
    // three plain bytes. With no mark, all 16 are plain and the search goes on behind them.
    run += marks != 0 ? static_cast<std::size_t>(std::countr_zero(marks))
                      : 16 + detail::plain_ascii(bytes + pos_ + 16, left - 16);
  } else {
    run += detail::plain_ascii(bytes + pos_, left);
  }
#else
  run += detail::plain_ascii(bytes + pos_, left);
#endif
  // The run can also stop at an escape, a control character, a non-ASCII byte or close to the end
  // of the text; those are not settled here.
  if (run >= text_.size() || bytes[run] != '"') return false;
  out = std::string_view(text_.data() + pos_, run - pos_);
  pos_ = run + 1;
  return true;
}

// A number of the usual shape, read without a full step: most elements of
// the lines read are numbers. False, nothing consumed, for anything else.
template <class Build>
[[gnu::always_inline]] inline bool Cursor::usual_number(Build& build, typename Build::Out& out) {
  if (pos_ >= text_.size() || (text_[pos_] != '-' && !is_digit(text_[pos_]))) return false;
  const records::Position start = position();
  Number quick;
  const std::size_t end = detail::read_usual_number(text_, pos_, quick);
  // Zero can mean "not read" because a number that was read ends at least one byte past its start.
  if (end == 0) return false;
  pos_ = end;
  build.number(out, quick);
  build.place(out, start, position());
  return true;
}

// Reads one value of any kind at the cursor, leading whitespace included, and leaves the cursor
// just behind it. The first byte alone picks the case. Except for numbers taken by `usual_number`,
// which places them itself, each value that succeeds reaches the `place` call at the end.
template <class Build>
zorl::Result<void> Cursor::any(Build& build, typename Build::Out& out) {
  using Out = typename Build::Out;
  int c = peek_significant();
  // Taken after the peek, so that the value's start excludes the whitespace before it.
  records::Position start = position();
  switch (c) {
    case -1:
      return zorl::fail(fault_at_next("EOF while parsing a value"));
    case 'n':
      if (!whole_word("null")) {
        // The word did not match as a whole, so this path finds the letter at fault.
        bump();
        if (auto r = literal("ull"); !r) return r;
      }
      build.null(out);
      break;
    case 't':
      if (!whole_word("true")) {
        bump();
        if (auto r = literal("rue"); !r) return r;
      }
      build.boolean(out, true);
      break;
    case 'f':
      if (!whole_word("false")) {
        bump();
        if (auto r = literal("alse"); !r) return r;
      }
      build.boolean(out, false);
      break;
    case '"': {
      bump();
      if (std::string_view plain; plain_string(plain)) {
        build.string(out, plain, true);
        break;
      }
      std::string scratch;
      auto read = string_in_place(scratch);
      if (!read) return zorl::fail(read.error());
      // The flag tells the builder whether the bytes lie in the text or in `scratch`, which is
      // gone at the end of this case.
      build.string(out, *read, read->data() != scratch.data());
      break;
    }
    case '[': {
      // `any` recurses once per level of nesting, so the limit has to be checked before the first
      // element is read. `leave` is its counterpart after the closing bracket.
      if (auto r = enter(); !r) return r;
      const std::size_t mark = build.array_begin();
      std::size_t count = 0;
      bool first = true;
      while (true) {
        if (!element_follows(first)) {
          // Ends a compact array without the full step; with whitespace before the bracket,
          // `next_element` finds the end instead.
          if (at(']')) break;
          auto more = next_element(first);
          if (!more) return zorl::fail(more.error());
          if (!*more) break;
        }
        Out item{};
        // Spares numbers the recursive call. An element after whitespace fails this test at its
        // first byte, and `any` then skips the space.
        if (!usual_number(build, item)) {
          if (auto r = any(build, item); !r) return r;
        }
        build.push(std::move(item));
        ++count;
      }
      if (at(']')) {
        bump();
      } else if (auto r = end_array(); !r) {
        return r;
      }
      leave();
      build.array_end(out, mark, count);
      break;
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      const std::size_t mark = build.object_begin();
      std::size_t count = 0;
      bool first = true;
      std::string key;  // a key with escapes, decoded
      // Whether the names ascend so far, for a builder that sorts them. A
      // decoded name counts as out of order (its buffer is reused), and so
      // does an empty one given first: sorting them is always right.
      bool sorted = true;
      std::string_view previous;
      while (true) {
        std::string_view name;
        if (key_follows(first)) {
          if (!plain_string(name)) {
            auto read = string_in_place(key);
            if (!read) return zorl::fail(read.error());
            name = *read;
          }
        } else {
          if (at('}')) break;
          auto more = next_member(first, key);
          if (!more) return zorl::fail(more.error());
          if (!*more) break;
          // On this path each name has been copied into `key`, with or without escapes, so it
          // counts as not lying in the text and `sorted` becomes false.
          name = key;
        }
        if constexpr (Build::kSortsNames) {
          // Once `sorted` is false, `before` is not called again, so a `previous` that still
          // points into the reused `key` buffer is never read.
          sorted = sorted && name.data() != key.data() && detail::before(previous, name);
          previous = name;
        }
        // In both branches this is the position of the colon, after any whitespace that follows
        // the name.
        records::Position key_end;
        if (pos_ < text_.size() && text_[pos_] == ':') {
          key_end = position();
          bump();
        } else {
          peek_significant();
          key_end = position();
          if (auto r = colon(); !r) return r;
        }
        Out item{};
        if (!usual_number(build, item)) {
          if (auto r = any(build, item); !r) return r;
        }
        // `name` may view `key`, which is still intact here: an object nested in the value decodes
        // its names into a `key` of its own.
        build.add(name, name.data() != key.data(), key_end, std::move(item));
        ++count;
      }
      if (at('}')) {
        bump();
      } else if (auto r = end_object(); !r) {
        return r;
      }
      leave();
      build.object_end(out, mark, count, sorted);
      break;
    }
    default:
      if (c == '-' || is_digit(c)) {
        // This has already stored the number and its place, so it must return rather than reach
        // `place` a second time.
        if (usual_number(build, out)) return {};
        // The quick shape has just been ruled out, so `number()`, which would try it again, is
        // bypassed.
        auto n = number_in_full();
        if (!n) return zorl::fail(n.error());
        build.number(out, *n);
        break;
      }
      return zorl::fail(fault_at_next("expected value"));
  }
  build.place(out, start, position());
  return {};
}

// The values go onto the builder's tape, so `any` gets a `Nothing` as its target; the tree is made
// from the tape only once the whole value has been read without a fault.
zorl::Result<Value> Cursor::value() {
  detail::ReusedBuilder<detail::BuildTape> build;
  build.get().tape.expect(text_.size() - pos_);
  detail::Nothing nothing;
  // Built where the caller receives it.
  zorl::Result<Value> out;
  if (auto r = any(build.get(), nothing); !r) {
    out = zorl::fail(std::move(r.error()));
  } else {
    build.get().tape.tree(*out);
  }
  return out;
}

zorl::Result<records::Node> Cursor::node() {
  detail::ReusedBuilder<detail::BuildNode> build;
  records::Node out;
  if (auto r = any(build.get(), out); !r) return zorl::fail(r.error());
  return out;
}

// Passes over a value with the full grammar, so malformed text fails here just as it does in
// `value`.
zorl::Result<void> Cursor::skip() {
  detail::BuildNothing build;
  detail::Nothing out;
  return any(build, out);
}

zorl::Result<std::string> Cursor::string_value() {
  int c = peek_significant();
  if (c == -1) return zorl::fail(fault_at_next("EOF while parsing a value"));
  if (c != '"') return zorl::fail(invalid_type("a string"));
  bump();
  std::string out;
  if (auto r = string_into(out); !r) return zorl::fail(r.error());
  return out;
}

// Makes the fault for a value of the wrong type. A scalar is read first, so that the message can
// show it and the column falls behind it: `true` at the start of a line gives column 4. If that
// scalar is itself malformed, its own fault is returned instead. An array or object is named but
// not entered.
zorl::Error Cursor::invalid_type(std::string_view expected) {
  int c = peek_significant();
  std::string found;
  switch (c) {
    case 'n':
      bump();
      if (auto r = literal("ull"); !r) return r.error();
      found = "null";
      break;
    case 't':
      bump();
      if (auto r = literal("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      bump();
      if (auto r = literal("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '"': {
      bump();
      std::string text;
      if (auto r = string_into(text); !r) return r.error();
      found = records::describe(records::Node::of_string(std::move(text)));
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        auto n = number();
        if (!n) return n.error();
        found = describe_number(*n);
        break;
      }
      return fault_at_next("expected value");
  }
  return fault(fmt::format("invalid type: {}, expected {}", found, expected));
}

}  // namespace json
