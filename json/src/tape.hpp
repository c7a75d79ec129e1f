#pragma once
// A value as the reader first lays it out: one flat list of tokens and one
// pool of string bytes. The tree is built from it afterwards, so that every
// array and object is allocated once at its final size and every value is
// constructed where it stays (only the outermost is moved, into the result,
// and the members of an object given out of name order, into that order).
// One tape per parse and thread.
#include <json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace json::detail {

// Left uninitialised until pushed: the tape's storage is never zeroed.
struct Token {
  Value::Kind kind;
  // A string without escapes is read where it stands in the text.
  bool in_text;
  // An object whose names, as given, ascend: each once, none to sort.
  bool sorted;
  // A string's length; an array's elements; an object's members as given.
  std::size_t size;
  // A number's bits; the boolean; a string's address in the text or offset
  // in the pool; for an array or object, the index of the token after its
  // last one.
  std::uint64_t data;
};

// The byte order of std::string_view, in line: names are short and most
// differ in their first byte, where a call to memcmp would cost more.
inline bool before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// An array's token is followed by its elements; an object's by its members,
// each as its value followed by its name (a string token). Strings taken
// from the text point into it: the text outlives the tape's tree.
struct Tape {
  // Objects of at most so many members given out of order are put in
  // order before they are built; more are built in text order and sorted
  // after.
  static constexpr std::size_t kFewNames = 16;

  std::string pool;
  // What the containers' items take of the block the tree is built in.
  std::size_t container_bytes = 0;
  std::size_t containers = 0;  // those with items

  // Room for the tokens of a text of that many bytes, judged from its size,
  // so that a long text does not grow the tape step by step.
  void expect(std::size_t text_bytes);
  // Appends a token; returns its index.
  [[gnu::always_inline]] std::size_t push(Value::Kind kind, std::size_t size, std::uint64_t data) {
    if (count_ == capacity_) grow();
    tokens_[count_] = {kind, false, true, size, data};
    return count_++;
  }
  // A string: `in_text` when `text` stands in the text read, else copied to
  // the pool.
  [[gnu::always_inline]] void push_string(std::string_view text, bool in_text) {
    if (count_ == capacity_) grow();
    if (in_text) {
      tokens_[count_++] = {Value::Kind::string, true, false, text.size(),
                           reinterpret_cast<std::uintptr_t>(text.data())};
      return;
    }
    tokens_[count_++] = {Value::Kind::string, false, false, text.size(), pool.size()};
    pool += text;
  }
  // The bytes of a string's token.
  std::string_view string_of(const Token& token) const {
    const char* const at =
        token.in_text ? reinterpret_cast<const char*>(token.data) : pool.data() + token.data;
    return {at, token.size};
  }
  // The token at `at`, for closing a container once its members are laid out.
  Token& operator[](std::size_t at) { return tokens_[at]; }
  std::size_t size() const { return count_; }

  // The value of the tokens from the first on, into `out`. Object members come out in
  // ascending byte order of their names; of a repeated name the last stays.
  void tree(Value& out);

  void clear();
  // Whether so much capacity is held that it should not be kept for the
  // next parse.
  bool oversized() const;

 private:
  template <class Place>
  std::size_t place(std::size_t at, Place&& construct);
  void fill(Array& items, const Token& array, std::size_t first);
  void fill(Object& object, const Token& members, std::size_t first);
  std::size_t end_of(std::size_t at) const;
  [[gnu::cold]] void grow();
  void reserve(std::size_t tokens);

  // Grown, never shrunk while kept: only the first `count_` are the tape's.
  std::unique_ptr<Token[]> tokens_;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
};

}  // namespace json::detail
