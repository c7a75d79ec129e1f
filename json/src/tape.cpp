#include "tape.hpp"

#include "parse_block.hpp"

#include <algorithm>
#include <bit>
#include <tuple>
#include <utility>

namespace json::detail {

namespace {

// The byte order of std::string_view, in line: names are short and most
// differ in their first byte, where a call to memcmp would cost more.
bool name_before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

constexpr std::size_t kKeepTokens = 4096;
constexpr std::size_t kKeepPoolBytes = 64 * 1024;

// Ascending byte order of the names; of a repeated name the last stays.
void sort_by_name(Object::Entries& entries) {
  auto by_name = [](const Object::Entry& a, const Object::Entry& b) {
    return name_before(a.first, b.first);
  };
  // A few members: sorted in place, where the standard stable sort would
  // allocate a buffer.
  constexpr std::size_t kFew = 16;
  if (entries.size() <= kFew) {
    for (auto it = entries.begin() + 1; it < entries.end(); ++it) {
      if (!by_name(*it, *(it - 1))) continue;
      Object::Entry moved = std::move(*it);
      auto to = it;
      for (; to != entries.begin() && by_name(moved, *(to - 1)); --to) *to = std::move(*(to - 1));
      *to = std::move(moved);
    }
  } else {
    std::stable_sort(entries.begin(), entries.end(), by_name);
  }
  // Sorted, a name equals the next one unless it comes before it.
  auto kept = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it + 1 != entries.end() && !name_before(it->first, (it + 1)->first)) continue;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  entries.erase(kept, entries.end());
}

}  // namespace

void Tape::tree(Value& out) {
  const ParseBlock block(container_bytes, containers);
  place(0, [&out](auto&& value) -> Value& {
    out = Value(std::forward<decltype(value)>(value));
    return out;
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
[[gnu::always_inline]] inline std::size_t Tape::place(std::size_t at, Place&& construct) {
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

[[gnu::always_inline]] inline void Tape::add(Object::Entries& entries, std::size_t at,
                                             std::string_view name) {
  place(at, [&entries, name](auto&& value) -> Value& {
    return entries
        .emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                      std::forward_as_tuple(std::forward<decltype(value)>(value)))
        .second;
  });
}

// A request's members in another order: ordered on the tape, so that each
// is built once in its place rather than moved there.
constexpr std::size_t kFewMembers = 16;

void Tape::fill(Object& object, const Token& members, std::size_t first) {
  Object::Entries& entries = object.entries_;
  entries.reserve(members.size);
  // Written lines come sorted, one member per name: built in text order.
  // A few members in another order are ordered on the tape instead, when
  // those built before the first one out of place hold no storage of the
  // block (dropping them then gives nothing back); otherwise they are
  // sorted once built.
  bool in_order = true;
  bool scalars_only = true;  // of the members built
  std::string_view previous;
  std::size_t at = first;
  for (std::size_t i = 0; i < members.size; ++i) {
    const std::size_t name_at = end_of(at);
    const std::string_view name = string_of(tokens_[name_at]);
    if (i > 0 && in_order && !name_before(previous, name)) {
      in_order = false;
      if (scalars_only && members.size <= kFewMembers) {
        entries.clear();
        fill_in_name_order(entries, members, first);
        return;
      }
    }
    // Only a container with items spans more than its own token.
    scalars_only = scalars_only && name_at == at + 1;
    previous = name;
    add(entries, at, name);
    at = name_at + 1;
  }
  if (!in_order) sort_by_name(entries);
}

void Tape::fill_in_name_order(Object::Entries& entries, const Token& members, std::size_t first) {
  struct Member {
    std::string_view name;
    std::size_t at;
  };
  Member order[kFewMembers];
  std::size_t at = first;
  for (std::size_t i = 0; i < members.size; ++i) {
    const std::size_t name_at = end_of(at);
    const Member member{string_of(tokens_[name_at]), at};
    at = name_at + 1;
    // Stable: members of one name stay in text order.
    std::size_t to = i;
    for (; to > 0 && name_before(member.name, order[to - 1].name); --to) order[to] = order[to - 1];
    order[to] = member;
  }
  for (std::size_t i = 0; i < members.size; ++i) {
    // Of a repeated name the last stays.
    if (i + 1 < members.size && !name_before(order[i].name, order[i + 1].name)) continue;
    add(entries, order[i].at, order[i].name);
  }
}

}  // namespace json::detail
