/*
 * Turns nodes into values and refusals: the scalar readers check kind and range, and `read_record`
 * sends a node to the object or the array reader, which call back into each field's own reader.
 * Enum and union readers resolve a name to an index first. `read_union` then hands the remaining
 * content on marked as buffered, which relaxes or rewords some later checks. The first refusal is
 * returned unchanged through all levels, so targets read before it stay written.
 */
#include <records/reader.hpp>

#include <fmt/format.h>

#include <limits>
#include <memory>

namespace records {

namespace detail {

// Accepts both integer kinds, because a producer may store a non-negative number as signed. With
// `max` 255, 300 is an invalid value while a string is an invalid type. `out` is written only on
// success.
Outcome read_unsigned(const Node& node, std::uint64_t max, std::string_view expected,
                      std::uint64_t& out) {
  switch (node.kind) {
    case Kind::unsigned_integer:
      if (node.unsigned_integer > max) return std::unexpected(invalid_value(node, expected));
      out = node.unsigned_integer;
      return {};
    case Kind::signed_integer:
      // The sign is tested before the cast: -1 would become 2^64 - 1 and pass when `max` is the
      // full uint64 range.
      if (node.signed_integer < 0 || static_cast<std::uint64_t>(node.signed_integer) > max)
        return std::unexpected(invalid_value(node, expected));
      out = static_cast<std::uint64_t>(node.signed_integer);
      return {};
    default:
      return std::unexpected(invalid_type(node, expected));
  }
}

Outcome read_signed(const Node& node, std::int64_t min, std::int64_t max, std::string_view expected,
                    std::int64_t& out) {
  switch (node.kind) {
    case Kind::unsigned_integer:
      // No check against `min` is needed, since an unsigned value is never negative and `min` is
      // zero or below for the signed types. For i8, 200 is above 127 and refused.
      if (node.unsigned_integer > static_cast<std::uint64_t>(max))
        return std::unexpected(invalid_value(node, expected));
      out = static_cast<std::int64_t>(node.unsigned_integer);
      return {};
    case Kind::signed_integer:
      if (node.signed_integer < min || node.signed_integer > max)
        return std::unexpected(invalid_value(node, expected));
      out = node.signed_integer;
      return {};
    default:
      return std::unexpected(invalid_type(node, expected));
  }
}

// Integers are converted too; above 2^53 they may round to the nearest double.
Outcome read_float(const Node& node, std::string_view expected, double& out) {
  switch (node.kind) {
    case Kind::floating:
      out = node.floating;
      return {};
    case Kind::unsigned_integer:
      out = static_cast<double>(node.unsigned_integer);
      return {};
    case Kind::signed_integer:
      out = static_cast<double>(node.signed_integer);
      return {};
    default:
      return std::unexpected(invalid_type(node, expected));
  }
}

// Converting a double outside the float range is undefined in C++, so the bounds are tested first.
// NaN fails both comparisons and reaches the cast, which keeps it NaN.
float narrow_float(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

Outcome expect_array(const Node& node, std::string_view expected) {
  if (node.kind != Kind::array) return std::unexpected(invalid_type(node, expected));
  return {};
}

Outcome array_length(const Node& node, std::size_t length, std::string_view expected) {
  if (node.kind != Kind::array) return std::unexpected(invalid_type(node, expected));
  // Too few elements names the full expectation, too many only says "fewer elements in array".
  // Passing this check lets the caller index `items` up to `length`.
  if (node.items.size() < length)
    return std::unexpected(invalid_length(node.items.size(), expected, node.end));
  if (node.items.size() > length)
    return std::unexpected(invalid_length(node.items.size(), "fewer elements in array", node.end));
  return {};
}

}  // namespace detail

Outcome ValueReader<bool>::read(const Node& node, bool& out) {
  if (node.kind != Kind::boolean) return std::unexpected(invalid_type(node, "a boolean"));
  out = node.boolean;
  return {};
}

Outcome ValueReader<std::string>::read(const Node& node, std::string& out) {
  if (node.kind != Kind::string) return std::unexpected(invalid_type(node, "a string"));
  out = node.string;
  return {};
}

namespace {

// Field names for the texts that list them. Records are small; the stack
// buffer covers them without allocating.
class FieldNames {
 public:
  // Counts first, so the storage is chosen before anything is written: 20 fields of which 13 have
  // an alias need 33 slots and go to the heap.
  explicit FieldNames(std::span<const Field> fields) {
    std::size_t count = 0;
    for (const Field& f : fields) count += f.alias.empty() ? 1 : 2;
    std::string_view* names = stack_;
    if (count > kStack) {
      heap_ = std::make_unique<std::string_view[]>(count);
      names = heap_.get();
    }
    std::size_t n = 0;
    for (const Field& f : fields) {
      if (!f.alias.empty()) names[n++] = f.alias;
      names[n++] = f.name;
    }
    // May point into this object's own `stack_`, so an instance must be used where it was built
    // and not moved. The views themselves refer to the text held by the fields.
    names_ = {names, count};
  }
  std::span<const std::string_view> get() const { return names_; }

 private:
  static constexpr std::size_t kStack = 32;
  std::string_view stack_[kStack];
  std::unique_ptr<std::string_view[]> heap_;
  std::span<const std::string_view> names_;
};

// One flag per declared field, on the stack up to 64. `flags_` may point into the object itself,
// so it must stay in place.
class SeenFlags {
 public:
  explicit SeenFlags(std::size_t n) {
    if (n > kStack) {
      heap_ = std::make_unique<bool[]>(n);
      flags_ = heap_.get();
    }
    // `stack_` starts uninitialised, so it has to be cleared here.
    for (std::size_t i = 0; i < n; ++i) flags_[i] = false;
  }
  bool& operator[](std::size_t i) { return flags_[i]; }

 private:
  static constexpr std::size_t kStack = 64;
  bool stack_[kStack];
  std::unique_ptr<bool[]> heap_;
  bool* flags_ = stack_;
};

Outcome read_object(const Node& node, const Shape& shape, std::span<const Field> fields) {
  SeenFlags seen(fields.size());
  for (const Member& member : node.members) {
    // Skipped before the lookup, so a repeated tag is not noticed here; `read_tag` is what refuses
    // it.
    if (!shape.tag.empty() && member.key == shape.tag) continue;
    std::size_t i = 0;
    // The test for an empty alias matters: without it, a member whose key is "" would match any
    // field that has no alias.
    while (i < fields.size() && fields[i].name != member.key &&
           (fields[i].alias.empty() || fields[i].alias != member.key))
      ++i;
    if (i == fields.size()) {
      if (shape.unknown == Unknown::refuse)
        return std::unexpected(unknown_field(member.key, FieldNames(fields).get(), member.key_end));
      if (shape.on_skipped) shape.on_skipped(member);
      continue;
    }
    // The flag belongs to the field and not to the spelling, so a name and its alias together
    // count as a duplicate, reported under the declared name.
    if (seen[i]) return std::unexpected(duplicate_field(fields[i].name, member.key_end));
    seen[i] = true;
    if (auto r = fields[i].read(member.value, fields[i].target); !r) return r;
  }
  // Runs only after all members were read, so an unknown, duplicate or badly typed member is
  // reported ahead of a missing one.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i])
      return std::unexpected(missing_field(fields[i].name, node.end));
  }
  return {};
}

std::string with_elements(std::string_view expecting, std::size_t n) {
  return fmt::format("{} with {} element{}", expecting, n, n == 1 ? "" : "s");
}

std::string in_sequence(std::size_t n) {
  return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

Outcome read_array(const Node& node, const Shape& shape, std::span<const Field> fields) {
  std::size_t first = shape.tag.empty() ? 0 : 1;
  // Guards the subtraction: an empty array with a tag expected would otherwise wrap around to a
  // huge count.
  std::size_t given = node.items.size() > first ? node.items.size() - first : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= given) {
      // Looks for the first remaining field that must be given. With fields a (required), b
      // (optional), c (required) and one element, i is 1 and j stops at 2: `elements_given`
      // reports length 1, `first_missing_position` reports 2. If none must be given, the rest keep
      // their defaults.
      for (std::size_t j = i; j < fields.size(); ++j) {
        if (!fields[j].required && !fields[j].required_in_array) continue;
        std::size_t counted = shape.short_array == ShortArray::elements_given ? given : j;
        return std::unexpected(
            invalid_length(counted, with_elements(shape.expecting, fields.size()), node.end));
      }
      return {};
    }
    if (auto r = fields[i].read(node.items[first + i], fields[i].target); !r) return r;
  }
  // `given` leaves out the tag, so a tag and five elements against three fields is reported as
  // length 5.
  if (given > fields.size()) {
    if (node.buffered)
      return std::unexpected(invalid_length(given, in_sequence(fields.size()), node.end));
    return std::unexpected(invalid_length(given, "fewer elements in array", node.end));
  }
  return {};
}

// Returns `names.size()` when nothing matches; callers compare against that, and `union_word` uses
// it as the catch-all index.
std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  std::size_t i = 0;
  while (i < names.size() && names[i] != name) ++i;
  return i;
}

}  // namespace

Outcome read_record(const Node& node, const Shape& shape, std::span<const Field> fields) {
  if (node.kind == Kind::object) return read_object(node, shape, fields);
  // With `array_form` off, an array falls through to the same refusal as a scalar.
  if (node.kind == Kind::array && shape.array_form) return read_array(node, shape, fields);
  return std::unexpected(invalid_type(node, shape.expecting));
}

Result<std::size_t> read_variant_index(const Node& node, std::span<const std::string_view> names) {
  if (node.kind == Kind::string) {
    std::size_t i = find_name(names, node.string);
    if (i == names.size())
      return std::unexpected(unknown_variant(node.string, names, refusal_position(node)));
    return i;
  }
  if (node.kind == Kind::object) {
    // An empty object is refused here as well, which makes `front()` below valid.
    if (node.members.size() != 1)
      return std::unexpected(invalid_value(node, "map with a single key"));
    const Member& only = node.members.front();
    std::size_t i = find_name(names, only.key);
    if (i == names.size()) return std::unexpected(unknown_variant(only.key, names, only.key_end));
    const bool empty_map = only.value.kind == Kind::object && only.value.members.empty();
    // Plain content allows only null beside the variant name; {"a": {}} passes only when the node
    // is buffered.
    if (only.value.kind != Kind::null && !(node.buffered && empty_map))
      return std::unexpected(invalid_type(only.value, "unit"));
    return i;
  }
  return std::unexpected(invalid_type(node, "string or map"));
}

Result<std::size_t> read_tag(const Node& node, std::string_view tag, std::string_view expecting,
                             std::span<const std::string_view> names) {
  const Node* value = nullptr;
  if (node.kind == Kind::object) {
    for (const Member& member : node.members) {
      if (member.key != tag) continue;
      // The scan goes on after the first match just to catch a second one.
      if (value != nullptr) return std::unexpected(duplicate_field(tag, member.key_end));
      value = &member.value;
    }
  } else if (node.kind == Kind::array) {
    if (!node.items.empty()) value = &node.items.front();
  } else {
    return std::unexpected(invalid_type(node, expecting));
  }
  // Reached by an object without the tag and by an empty array alike.
  if (value == nullptr) return std::unexpected(missing_field(tag, node.end));
  if (value->kind != Kind::string)
    return std::unexpected(invalid_type(*value, "variant identifier"));
  std::size_t i = find_name(names, value->string);
  if (i == names.size())
    return std::unexpected(unknown_variant(value->string, names, refusal_position(*value)));
  return i;
}

namespace {

Result<std::size_t> union_word(const Node& tag, const Union& shape) {
  const std::size_t count = shape.words.size();
  if (tag.kind == Kind::string) {
    std::size_t i = find_name(shape.words, tag.string);
    // For an unknown word `i` already equals `count`, the number of the catch-all variant.
    if (i < count || shape.catch_all) return i;
    return std::unexpected(unknown_variant(tag.string, shape.words, refusal_position(tag)));
  }
  // Positions count only in buffered content and only as unsigned integers; a signed one is an
  // invalid type even when it is in range.
  if (tag.buffered && tag.kind == Kind::unsigned_integer) {
    if (tag.unsigned_integer < count) return static_cast<std::size_t>(tag.unsigned_integer);
    if (shape.catch_all) return count;
    return std::unexpected(invalid_value(tag, fmt::format("variant index 0 <= i < {}", count)));
  }
  return std::unexpected(invalid_type(tag, "variant identifier"));
}

}  // namespace

Result<Variant> read_union(const Node& node, const Union& shape) {
  Variant variant;
  if (node.kind == Kind::object) {
    bool tagged = false;
    std::vector<Member> rest;
    rest.reserve(node.members.size());
    for (const Member& member : node.members) {
      if (member.key != shape.tag) {
        rest.push_back(member);
        continue;
      }
      if (tagged) return std::unexpected(duplicate_field(shape.tag, member.key_end));
      tagged = true;
      // The tag is judged as soon as it is met, so a bad first tag is refused before a second one
      // could be reported as a duplicate.
      auto index = union_word(member.value, shape);
      if (!index) return std::unexpected(std::move(index.error()));
      variant.index = *index;
    }
    if (!tagged) return std::unexpected(missing_field(shape.tag, node.end));
    variant.content = Node::of_object(std::move(rest));
  } else if (node.kind == Kind::array) {
    if (node.items.empty()) return std::unexpected(missing_field(shape.tag, node.end));
    auto index = union_word(node.items.front(), shape);
    if (!index) return std::unexpected(std::move(index.error()));
    variant.index = *index;
    // Passes an iterator range that starts after the tag; the check for an empty array above keeps
    // `begin() + 1` valid.
    variant.content = Node::of_array({node.items.begin() + 1, node.items.end()});
  } else {
    return std::unexpected(invalid_type(node, shape.expecting));
  }
  // The new node has no positions of its own; taking the original's lets a later missing field or
  // wrong length still point into the document.
  variant.content.start = node.start;
  variant.content.end = node.end;
  // Done last so the flag reaches everything set aside. A union nested inside then accepts its tag
  // as a position.
  variant.content = buffer(std::move(variant.content));
  return variant;
}

// Only a non-empty array is refused; every other kind passes without a look at its content.
Outcome read_unit_variant(const Node& content) {
  if (content.kind == Kind::array && !content.items.empty())
    return std::unexpected(invalid_length(content.items.size(), in_sequence(0), content.end));
  return {};
}

}  // namespace records
