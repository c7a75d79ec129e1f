#pragma once
// A value as the reader first lays it out: one flat list of tokens and one
// pool of string bytes. The tree is built from it afterwards, so that every
// array and object is allocated once at its final size and every value is
// constructed where it stays, never moved. One tape per parse and thread.
#include <json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json::detail {

struct Token {
  Value::Kind kind = Value::Kind::null;
  // A string's length; an array's elements; an object's members as given.
  std::size_t size = 0;
  // A number's bits; the boolean; a string's offset in the pool; for an
  // array or object, the index of the token after its last one.
  std::uint64_t data = 0;
};

// An array's token is followed by its elements; an object's by its members,
// each as its value followed by its name (a string token).
struct Tape {
  std::vector<Token> tokens;
  std::string pool;

  // The value of the tokens from the first on. Object members come out in
  // ascending byte order of their names; of a repeated name the last stays.
  Value tree();

  void clear();
  // Whether so much capacity is held that it should not be kept for the
  // next parse.
  bool oversized() const;

 private:
  struct Member {
    std::string_view name;
    std::size_t value;  // token index
  };
  template <class Place>
  std::size_t place(std::size_t at, Place&& construct);
  void fill(Array& items, const Token& array, std::size_t first);
  void fill(Object& object, const Token& members, std::size_t first);
  std::size_t end_of(std::size_t at) const;

  // The members of the objects being built, innermost last.
  std::vector<Member> members_;
};

}  // namespace json::detail
