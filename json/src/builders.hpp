#pragma once
// What Cursor::any turns one value into: a generic value laid out on a tape,
// a records tree with positions, or nothing (a check). One builder per parse
// and thread; ReusedBuilder keeps one per thread from parse to parse.
#include <json/cursor.hpp>

#include "parse_block.hpp"
#include "tape.hpp"

#include <records/node.hpp>

#include <bit>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace json::detail {

struct Nothing {};

// Builders for Cursor::any: what one value turns into. Each writes into a
// value the caller holds, or lays the value out on a tape.
//
// The generic value goes onto a tape; its tree is built once the whole text
// has been read (see tape.hpp).
struct BuildTape {
  using Out = Nothing;
  void null(Nothing&) { tape.push(Value::Kind::null, 0, 0); }
  void boolean(Nothing&, bool b) { tape.push(Value::Kind::boolean, 0, b ? 1 : 0); }
  [[gnu::always_inline]] void number(Nothing&, const Cursor::Number& n) {
    switch (n.kind) {
      case Cursor::NumberKind::unsigned_integer:
        tape.push(Value::Kind::unsigned_integer, 0, n.u);
        return;
      case Cursor::NumberKind::signed_integer:
        tape.push(Value::Kind::signed_integer, 0, std::bit_cast<std::uint64_t>(n.i));
        return;
      case Cursor::NumberKind::floating:
        tape.push(Value::Kind::floating, 0, std::bit_cast<std::uint64_t>(n.f));
        return;
    }
  }
  void string(Nothing&, std::string_view text, bool in_text) { tape.push_string(text, in_text); }

  std::size_t array_begin() { return tape.push(Value::Kind::array, 0, 0); }
  void push(Nothing&&) {}
  void array_end(Nothing&, std::size_t mark, std::size_t count) { close(mark, count); }

  // Names given in order need no comparison when the object is built.
  static constexpr bool kSortsNames = true;
  std::size_t object_begin() { return tape.push(Value::Kind::object, 0, 0); }
  void add(std::string_view key, bool in_text, records::Position, Nothing&&) {
    tape.push_string(key, in_text);
  }
  void object_end(Nothing&, std::size_t mark, std::size_t count, bool sorted) {
    tape[mark].sorted = sorted;
    close(mark, count);
  }

  void place(Nothing&, records::Position, records::Position) {}

  void close(std::size_t mark, std::size_t count) {
    Token& container = tape[mark];
    container.size = count;
    container.data = tape.size();
    if (count == 0) return;  // an empty container takes no storage
    ++tape.containers;
    tape.container_bytes += block_footprint(
        count * (container.kind == Value::Kind::array ? sizeof(Value) : sizeof(Object::Entry)));
  }

  bool oversized() const { return tape.oversized(); }
  void clear() { tape.clear(); }

  Tape tape;
};

// The records tree: the elements of the arrays and objects being read wait on
// one stack per builder, and each container is allocated once, at its exact
// size, when it closes.
struct BuildNode {
  using Out = records::Node;
  void null(records::Node&) {}
  void boolean(records::Node& out, bool b) { out = records::Node::of_bool(b); }
  void number(records::Node& out, const Cursor::Number& n) {
    switch (n.kind) {
      case Cursor::NumberKind::unsigned_integer:
        out = records::Node::of_unsigned(n.u);
        return;
      case Cursor::NumberKind::signed_integer:
        out = records::Node::of_signed(n.i);
        return;
      case Cursor::NumberKind::floating:
        out = records::Node::of_float(n.f);
        return;
    }
  }
  void string(records::Node& out, std::string_view text, bool) {
    out = records::Node::of_string(std::string(text));
  }

  std::size_t array_begin() const { return items.size(); }
  void push(records::Node&& item) { items.push_back(std::move(item)); }
  void array_end(records::Node& out, std::size_t mark, std::size_t) {
    std::vector<records::Node> array(
        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(mark)),
        std::make_move_iterator(items.end()));
    items.resize(mark);
    out = records::Node::of_array(std::move(array));
  }

  std::size_t object_begin() const { return members.size(); }
  static constexpr bool kSortsNames = false;
  void add(std::string_view key, bool, records::Position key_end, records::Node&& value) {
    members.push_back(records::Member{std::string(key), std::move(value), key_end});
  }
  void object_end(records::Node& out, std::size_t mark, std::size_t, bool) {
    std::vector<records::Member> object(
        std::make_move_iterator(members.begin() + static_cast<std::ptrdiff_t>(mark)),
        std::make_move_iterator(members.end()));
    members.resize(mark);
    out = records::Node::of_object(std::move(object));
  }

  void place(records::Node& n, records::Position start, records::Position end) {
    n.start = start;
    n.end = end;
  }

  bool oversized() const {
    constexpr std::size_t kKeep = 1024;
    return items.capacity() > kKeep || members.capacity() > kKeep;
  }
  void clear() {
    items.clear();
    members.clear();
  }

  std::vector<records::Node> items;
  std::vector<records::Member> members;
};

struct BuildNothing {
  using Out = Nothing;
  void null(Nothing&) {}
  void boolean(Nothing&, bool) {}
  void number(Nothing&, const Cursor::Number&) {}
  void string(Nothing&, std::string_view, bool) {}
  std::size_t array_begin() const { return 0; }
  void push(Nothing&&) {}
  void array_end(Nothing&, std::size_t, std::size_t) {}
  std::size_t object_begin() const { return 0; }
  static constexpr bool kSortsNames = false;
  void add(std::string_view, bool, records::Position, Nothing&&) {}
  void object_end(Nothing&, std::size_t, std::size_t, bool) {}
  void place(Nothing&, records::Position, records::Position) {}
};

// The builder's tape or stacks, kept from parse to parse on each thread so that their
// capacity is not grown again for every line. A parse that finds them in use
// (none does today) takes a builder of its own; a huge document's stacks are
// not kept.
template <class Build>
class ReusedBuilder {
 public:
  // The thread's builder is looked up once: each use of a thread_local of
  // a class type goes through its initialisation check.
  ReusedBuilder() : build_(&kept_) {
    if (in_use_) {
      build_ = &own_.emplace();
      return;
    }
    in_use_ = true;
  }
  ~ReusedBuilder() {
    if (own_) return;
    in_use_ = false;
    if (build_->oversized()) {
      *build_ = Build{};
    } else {
      build_->clear();
    }
  }
  ReusedBuilder(const ReusedBuilder&) = delete;
  ReusedBuilder& operator=(const ReusedBuilder&) = delete;
  Build& get() { return *build_; }

 private:
  static thread_local Build kept_;
  static thread_local bool in_use_;
  Build* build_;
  std::optional<Build> own_;
};

template <class Build>
thread_local Build ReusedBuilder<Build>::kept_;
template <class Build>
thread_local bool ReusedBuilder<Build>::in_use_ = false;

}  // namespace json::detail
