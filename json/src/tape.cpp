#include "tape.hpp"

#include "parse_block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace json::detail {

namespace {

constexpr std::size_t kKeepTokens = 4096;
constexpr std::size_t kKeepPoolBytes = 64 * 1024;

// A short name, one the string keeps in its own buffer, is made by a
// constructor of that very length: with the length known, the compiler
// copies the bytes in line, where the general constructor calls memcpy for
// a few bytes. Such a string is made without allocating, so nothing can
// fail between the empty one it replaces going and it. (Strings as values
// measured slower so: they are made inside the value.)
template <std::size_t... Length>
constexpr auto short_string_makers(std::index_sequence<Length...>) {
  using Make = void (*)(std::string*, const char*);
  return std::array<Make, sizeof...(Length)>{
      [](std::string* to, const char* bytes) { std::construct_at(to, bytes, Length); }...};
}
constexpr std::size_t kInBuffer = 15;
constexpr auto kShortStringMakers = short_string_makers(std::make_index_sequence<kInBuffer + 1>{});

// Gives `to`, an empty string, the bytes of `from`.
[[gnu::always_inline]] inline void set_string(std::string& to, std::string_view from) {
  if (from.size() <= kInBuffer) {
    std::destroy_at(&to);
    kShortStringMakers[from.size()](&to, from.data());
  } else {
    to.assign(from);
  }
}

// Ascending byte order of the names; of a repeated name the last stays.
void sort_by_name(Object::Entries& entries) {
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const Object::Entry& a, const Object::Entry& b) { return before(a.first, b.first); });
  // Sorted, a name equals the next one unless it comes before it.
  auto kept = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it + 1 != entries.end() && !before(it->first, (it + 1)->first)) continue;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  entries.erase(kept, entries.end());
}

// A member as laid out on the tape: its name and its value's token. Plain
// words, so that an array of them is not initialised.
struct Placed {
  const char* name;
  std::size_t size;
  std::size_t at;
  std::string_view view() const { return {name, size}; }
};

// The same order for members not yet built, by moving only their places;
// returns how many stay.
std::size_t sort_by_name(Placed* members, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    const Placed moved = members[i];
    std::size_t to = i;
    for (; to > 0 && before(moved.view(), members[to - 1].view()); --to) {
      members[to] = members[to - 1];
    }
    members[to] = moved;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && !before(members[i].view(), members[i + 1].view())) continue;
    members[kept++] = members[i];
  }
  return kept;
}

}  // namespace

void Tape::tree(Value& out) {
  const ParseBlock block(container_bytes, containers);
  place(0, [&out](auto&& value) -> Value& {
    // `out` holds nothing yet: made anew in its place, instead of assigned
    // from a temporary, for all but a string, whose copy may fail to
    // allocate (containers start empty).
    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string_view>) {
      std::destroy_at(&out);
      return *std::construct_at(&out, std::forward<decltype(value)>(value));
    } else {
      out = Value(std::forward<decltype(value)>(value));
      return out;
    }
  });
}

void Tape::clear() {
  count_ = 0;
  container_bytes = 0;
  containers = 0;
  pool.clear();
}

bool Tape::oversized() const {
  return capacity_ > kKeepTokens || pool.capacity() > kKeepPoolBytes;
}

void Tape::expect(std::size_t text_bytes) {
  // Numbers and names on the wire take several bytes per token; a text
  // denser than this grows the tape as it goes.
  constexpr std::size_t kBytesPerToken = 8;
  if (text_bytes / kBytesPerToken > capacity_) reserve(text_bytes / kBytesPerToken);
}

void Tape::grow() {
  constexpr std::size_t kFirst = 256;
  reserve(capacity_ == 0 ? kFirst : 2 * capacity_);
}

void Tape::reserve(std::size_t tokens) {
  auto larger = std::make_unique_for_overwrite<Token[]>(tokens);
  std::copy_n(tokens_.get(), count_, larger.get());
  tokens_ = std::move(larger);
  capacity_ = tokens;
}

std::size_t Tape::end_of(std::size_t at) const {
  const Token& token = tokens_[at];
  if (token.kind == Value::Kind::array || token.kind == Value::Kind::object) return token.data;
  return at + 1;
}

// Has `construct` make the value of the token at `at` in its final place;
// returns the index after the value's tokens.
template <class Place>
std::size_t Tape::place(std::size_t at, Place&& construct) {
  const Token& token = tokens_[at];
  // Most values of a state line are floats: tested before the jump table.
  if (token.kind == Value::Kind::floating) {
    construct(std::bit_cast<double>(token.data));
    return at + 1;
  }
  switch (token.kind) {
    case Value::Kind::null:
      construct(nullptr);
      break;
    case Value::Kind::boolean:
      construct(token.data != 0);
      break;
    case Value::Kind::unsigned_integer:
      construct(token.data);
      break;
    case Value::Kind::signed_integer:
      construct(std::bit_cast<std::int64_t>(token.data));
      break;
    case Value::Kind::floating:
      construct(std::bit_cast<double>(token.data));
      break;
    case Value::Kind::string:
      construct(string_of(token));
      break;
    case Value::Kind::array:
      fill(construct(Array()).as_array(), token, at + 1);
      return token.data;
    case Value::Kind::object:
      fill(construct(Object()).as_object(), token, at + 1);
      return token.data;
  }
  return at + 1;
}

void Tape::fill(Array& items, const Token& array, std::size_t first) {
  items.reserve(array.size);
  std::size_t at = first;
  for (std::size_t i = 0; i < array.size; ++i) {
    at = place(at, [&items](auto&& value) -> Value& {
      return items.emplace_back(std::forward<decltype(value)>(value));
    });
  }
}

void Tape::fill(Object& object, const Token& members, std::size_t first) {
  Object::Entries& entries = object.entries_;
  entries.reserve(members.size);
  // Members found in order as they were read (every line written) are
  // built in text order. A request's few, often out of order, are put in
  // order on the tape first and each built once in its place; a member
  // dropped for a later one of its name is not built at all, and what the
  // block planned for its containers leaves the block's count when the
  // parse ends. Many out of order are built in text order and sorted after.
  const bool ordered_first = !members.sorted && members.size <= kFewNames;
  Placed few[kFewNames];
  std::size_t count = members.size;
  std::size_t at = first;
  if (ordered_first) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t name_at = end_of(at);
      const std::string_view name = string_of(tokens_[name_at]);
      few[i] = {name.data(), name.size(), at};
      at = name_at + 1;
    }
    count = sort_by_name(few, count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view name;
    std::size_t value_at = at;
    if (ordered_first) {
      name = few[i].view();
      value_at = few[i].at;
    } else {
      const std::size_t name_at = end_of(at);
      name = string_of(tokens_[name_at]);
      at = name_at + 1;
    }
    place(value_at, [&entries, name](auto&& value) -> Value& {
      Object::Entry& entry =
          entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(),
                               std::forward_as_tuple(std::forward<decltype(value)>(value)));
      set_string(entry.first, name);
      return entry.second;
    });
  }
  if (!members.sorted && !ordered_first) sort_by_name(entries);
}

}  // namespace json::detail
