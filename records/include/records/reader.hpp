#pragma once
// The typed record reader: turns a `records::Node` into C++ records and
// produces the family's fixed refusal texts, so every record (protocol
// params, manifests, the parameter file) is refused in the same words.
//
// Usage:
//
//   struct MoveParams { double vx = 0, vy = 0, vyaw = 0; };
//
//   template <>
//   struct records::ValueReader<MoveParams> {
//     static records::Outcome read(const records::Node& node, MoveParams& out) {
//       return records::read_record(node, {.expecting = "struct MoveParams"},
//                                   {records::optional("vx", out.vx),
//                                    records::optional("vy", out.vy),
//                                    records::optional("vyaw", out.vyaw)});
//     }
//   };
//
//   records::Result<MoveParams> p = records::read<MoveParams>(node);
//   if (!p) use(p.error().text());  // "unknown field `speed`, expected one of `vx`, `vy`, `vyaw`"
//
// Rules of `read_record`:
// - An object is read by member name, visiting members in the node's order: a
//   declared name is read by its field's reader (a second occurrence is
//   "duplicate field `x`"); an undeclared name is refused ("unknown field `x`,
//   expected ...", or "..., there are no fields") or skipped, per
//   `Shape::unknown`. Then the first required field not seen, in declared
//   order, is "missing field `x`". Fields not seen keep the value the target
//   held before the call: that is how defaults are given.
// - An array is read by position in declared order. Ending before a required
//   field (or one marked `positional()`): "invalid length N, expected <expecting> with M elements",
//   N counted as `Shape::short_array` says. Elements left over: "invalid length N, expected
//   fewer elements in array", or for buffered content "... expected M elements in sequence".
// - Any other kind: "invalid type: <found>, expected <expecting>".
// Reading stops at the first refusal. Targets may be partly written then; read
// into a fresh record and keep it only on success.
//
// Built-in value readers (expectation word in brackets):
//   bool ["a boolean"], std::string ["a string"], double ["f64"], float ["f32"],
//   uint8_t..uint64_t ["u8".."u64"], int8_t..int64_t ["i8".."i64"],
//   unsigned __int128 ["u128"], which takes what fits 64 bits:
//   integers in range, out of range is "invalid value: integer `300`, expected u8";
//   floats take integers too.
//   std::optional<T>: null is absent, otherwise T.
//   std::vector<T> ["a sequence"]; std::array<T, N> ["an array of length N"].
//   std::map<std::string, T> ["a map"]: any names; of a repeated name the last stays.
//   records::Node: any value, copied.
// Specialise `records::ValueReader<T>` for records and enums of your own.
//
// Thread rules: none; everything here is pure.
#include <records/node.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace records {

// One refusal: the message and, when the node's producer knew it, where.
struct Refusal {
  std::string message;
  Position at;

  // The message, followed by " at line L column C" when the position is known.
  std::string text() const;
  bool operator==(const Refusal&) const = default;
};

template <class T>
using Result = std::expected<T, Refusal>;
using Outcome = std::expected<void, Refusal>;

// --- texts ---------------------------------------------------------------

// What a refusal calls a value found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& node);
// A text in double quotes as refusals show it: quote, backslash and control
// characters escaped ("\t", "\0", "\u{1}"), everything else as it is.
std::string quoted(std::string_view text);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string list_names(std::span<const std::string_view> names);
// The shortest text that reads back to the same double, always with a point or
// an exponent: "50.0", "0.1", "1e-7", "-0.0"; "NaN", "inf", "-inf" for the rest.
std::string float_text(double v);

// Refusals with the fixed templates. The node-taking ones place the refusal
// where the value's reading stopped (after a scalar, before a sequence or map).
Refusal invalid_type(const Node& found, std::string_view expected);
Refusal invalid_value(const Node& found, std::string_view expected);
Refusal invalid_length(std::size_t length, std::string_view expected, Position at);
Refusal missing_field(std::string_view name, Position at);
Refusal duplicate_field(std::string_view name, Position at);
Refusal unknown_field(std::string_view name, std::span<const std::string_view> expected,
                      Position at);
Refusal unknown_variant(std::string_view name, std::span<const std::string_view> expected,
                        Position at);
// Where a refusal about `node` is reported (its end, or its start for arrays and objects).
Position refusal_position(const Node& node);

// --- value readers -------------------------------------------------------

template <class T, class = void>
struct ValueReader;  // static Outcome read(const Node&, T&)

template <class T>
Outcome read_into(const Node& node, T& out) {
  return ValueReader<T>::read(node, out);
}

template <class T>
Result<T> read(const Node& node) {
  T value{};
  if (auto r = ValueReader<T>::read(node, value); !r) return std::unexpected(std::move(r.error()));
  return value;
}

namespace detail {
Outcome read_unsigned(const Node& node, std::uint64_t max, std::string_view expected,
                      std::uint64_t& out);
Outcome read_signed(const Node& node, std::int64_t min, std::int64_t max, std::string_view expected,
                    std::int64_t& out);
Outcome read_float(const Node& node, std::string_view expected, double& out);
// Beyond the float range is an infinity, as the conversion would give on any sane machine.
float narrow_float(double v);
Outcome expect_array(const Node& node, std::string_view expected);
Outcome array_length(const Node& node, std::size_t length, std::string_view expected);

template <class T>
constexpr std::string_view integer_word() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}
}  // namespace detail

template <>
struct ValueReader<bool> {
  static Outcome read(const Node& node, bool& out);
};

template <>
struct ValueReader<std::string> {
  static Outcome read(const Node& node, std::string& out);
};

template <>
struct ValueReader<double> {
  static Outcome read(const Node& node, double& out) {
    return detail::read_float(node, "f64", out);
  }
};

template <>
struct ValueReader<float> {
  static Outcome read(const Node& node, float& out) {
    double v = 0;
    auto r = detail::read_float(node, "f32", v);
    if (r) out = detail::narrow_float(v);
    return r;
  }
};

template <>
struct ValueReader<Node> {
  static Outcome read(const Node& node, Node& out) {
    out = node;
    return {};
  }
};

template <class T>
struct ValueReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Outcome read(const Node& node, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t v = 0;
      auto r =
          detail::read_unsigned(node, std::numeric_limits<T>::max(), detail::integer_word<T>(), v);
      if (r) out = static_cast<T>(v);
      return r;
    } else {
      std::int64_t v = 0;
      auto r = detail::read_signed(node, std::numeric_limits<T>::min(),
                                   std::numeric_limits<T>::max(), detail::integer_word<T>(), v);
      if (r) out = static_cast<T>(v);
      return r;
    }
  }
};

template <>
struct ValueReader<unsigned __int128> {
  static Outcome read(const Node& node, unsigned __int128& out) {
    std::uint64_t v = 0;
    auto r = detail::read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "u128", v);
    if (r) out = v;
    return r;
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static Outcome read(const Node& node, std::optional<T>& out) {
    if (node.kind == Kind::null) {
      out.reset();
      return {};
    }
    T value{};
    if (auto r = ValueReader<T>::read(node, value); !r) return r;
    out = std::move(value);
    return {};
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static Outcome read(const Node& node, std::vector<T>& out) {
    if (auto r = detail::expect_array(node, "a sequence"); !r) return r;
    out.clear();
    out.reserve(node.items.size());
    for (const Node& item : node.items) {
      T value{};
      if (auto r = ValueReader<T>::read(item, value); !r) return r;
      out.push_back(std::move(value));
    }
    return {};
  }
};

template <class T>
struct ValueReader<std::map<std::string, T>> {
  static Outcome read(const Node& node, std::map<std::string, T>& out) {
    if (node.kind != Kind::object) return std::unexpected(invalid_type(node, "a map"));
    out.clear();
    for (const Member& member : node.members) {
      T value{};
      if (auto r = ValueReader<T>::read(member.value, value); !r) return r;
      out.insert_or_assign(member.key, std::move(value));
    }
    return {};
  }
};

template <class T, std::size_t N>
struct ValueReader<std::array<T, N>> {
  static Outcome read(const Node& node, std::array<T, N>& out) {
    static const std::string expected = "an array of length " + std::to_string(N);
    if (auto r = detail::array_length(node, N, expected); !r) return r;
    for (std::size_t i = 0; i < N; ++i) {
      if (auto r = ValueReader<T>::read(node.items[i], out[i]); !r) return r;
    }
    return {};
  }
};

// --- records -------------------------------------------------------------

// One declared member of a record: its name, whether it must be given, and
// where its value goes.
struct Field {
  std::string_view name;
  bool required = false;
  void* target = nullptr;
  Outcome (*read)(const Node&, void*) = nullptr;
  // A second name the member may be given under. Giving both is "duplicate
  // field `<name>`"; lists of names show the alias just before the name.
  std::string_view alias = {};
  // Optional by name, but the array form must still reach it: an array that
  // ends before it is refused like one that ends before a required member.
  bool required_in_array = false;

  Field also(std::string_view other_name) const {
    Field f = *this;
    f.alias = other_name;
    return f;
  }
  Field positional() const {
    Field f = *this;
    f.required_in_array = true;
    return f;
  }
};

template <class T>
Field required(std::string_view name, T& target) {
  return {
      name,    true,
      &target, [](const Node& n, void* t) { return ValueReader<T>::read(n, *static_cast<T*>(t)); },
      {},      false};
}

// A member that may be left out; the target's current value is its default.
template <class T>
Field optional(std::string_view name, T& target) {
  Field f = required(name, target);
  f.required = false;
  return f;
}

enum class Unknown : std::uint8_t {
  refuse,  // undeclared members are refused
  skip,    // undeclared members are passed over (and shown to `on_skipped`)
};

// What "invalid length N" counts when an array ends before a member that must be given.
enum class ShortArray : std::uint8_t {
  elements_given,          // the elements the array has (the daemon's and the manifests' readers)
  first_missing_position,  // the position of the first such member, defaulted ones passed over
};

struct Shape {
  // What a wrong kind of value is refused with: "struct MoveParams",
  // "struct variant BusCommand::Move".
  std::string_view expecting;
  Unknown unknown = Unknown::refuse;
  // Whether the positional array form is accepted.
  bool array_form = true;
  // A member the caller has already taken (an enum's tag): passed over in the
  // object form; in the array form it is the first element.
  std::string_view tag = {};
  // Sees every undeclared member that `Unknown::skip` passes over.
  std::function<void(const Member&)> on_skipped = {};
  ShortArray short_array = ShortArray::elements_given;
};

Outcome read_record(const Node& node, const Shape& shape, std::span<const Field> fields);
inline Outcome read_record(const Node& node, const Shape& shape,
                           std::initializer_list<Field> fields) {
  return read_record(node, shape, std::span<const Field>(fields.begin(), fields.size()));
}

// --- enums ---------------------------------------------------------------

// An enum written as its variant's name. Accepts a string naming a variant, or
// a map of exactly one member whose name is a variant and whose value is null.
// Refusals: "unknown variant `x`, expected ..." (names in the given order),
// "invalid value: map, expected map with a single key", "invalid type: <found>,
// expected unit", "invalid type: <found>, expected string or map". In
// buffered content the single member may also hold an empty object.
// Returns the index of the variant in `names`.
Result<std::size_t> read_variant_index(const Node& node, std::span<const std::string_view> names);

// For enums whose values are 0..n-1 in the order of `names`.
template <class E>
Outcome read_variant(const Node& node, E& out, std::span<const std::string_view> names) {
  auto index = read_variant_index(node, names);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

// The tag of an internally tagged enum: the member `tag` of an object (found
// wherever it stands; missing is "missing field `tag`", twice is "duplicate
// field `tag`"), or the first element of an array. The tag must be a string
// naming a variant ("unknown variant ..."). Any other kind of node is
// "invalid type: <found>, expected <expecting>" ("internally tagged enum BusCommand").
// Returns the index in `names`; read the variant's members with a Shape whose
// `tag` is the same name.
Result<std::size_t> read_tag(const Node& node, std::string_view tag, std::string_view expecting,
                             std::span<const std::string_view> names);

// --- tagged unions read from what the daemons send -----------------------

// An internally tagged union whose variant reads the members beside the tag
// as buffered content.
struct Union {
  std::string_view tag;        // "kind"
  std::string_view expecting;  // "internally tagged enum Outcome"
  std::span<const std::string_view> words;
  // Whether a word (or position) outside `words` picks the catch-all variant,
  // numbered `words.size()`, instead of being refused.
  bool catch_all = false;
};

struct Variant {
  std::size_t index = 0;
  Node content;  // buffered: the members beside the tag, or the elements after it
};

// An object: the tag member wherever it stands ("missing field `kind`",
// "duplicate field `kind`"), every other member set aside in the object's
// order. An array: the first element is the tag ("missing field `kind`" when
// empty), the rest set aside. Other kinds: "invalid type: <found>, expected
// <expecting>". The tag is a word ("unknown variant `x`, expected ...") or,
// when it is buffered itself, also a position ("invalid value: integer `5`,
// expected variant index 0 <= i < 3"); anything else is "invalid type: ...,
// expected variant identifier".
Result<Variant> read_union(const Node& node, const Union& shape);
// A variant without members: the members of an object are ignored; an array
// must be empty ("invalid length 1, expected 0 elements in sequence").
Outcome read_unit_variant(const Node& content);

}  // namespace records
