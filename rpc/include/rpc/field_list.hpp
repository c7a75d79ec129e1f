#pragma once
// One field list per protocol record, from which both its reader and its
// writer follow, so the two can never disagree on names, order or defaults.
//
// A record declares, beside its members (whose initial values are the
// defaults):
//
//   struct MoveParams {
//     double vx = 0, vy = 0, vyaw = 0;
//     RPC_RECORD(MoveParams, rpc::kClosed);
//     static constexpr auto members() {
//       return std::tuple{rpc::field("vx", &MoveParams::vx), ...};
//     }
//   };
//
// Reading (records::ValueReader, so `records::read<R>` and nested members
// work): object by name, array by position, members in declared order, the
// texts of records/reader.hpp. A refused record leaves the target untouched.
//
// Writing (`rpc::to_value(record)`): a generic JSON object, so members come
// out in ascending name order. Every member is written unless its rule says
// otherwise; an absent optional that is written comes out as null.
//
// Pure; any thread.
#include <json/value.hpp>
#include <records/reader.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

// The name used in refusals ("struct MoveParams"), the policy for undeclared
// members, and equality.
#define RPC_RECORD(Name, unknown_members)                        \
  static constexpr std::string_view expecting = "struct " #Name; \
  static constexpr records::Unknown unknown = unknown_members;   \
  bool operator==(const Name&) const = default

// A record the clients read from what a daemon sends: an array that ends too
// early is counted at the first member it lacks that has no default.
#define RPC_REPLY_RECORD(Name, unknown_members) \
  RPC_READ_SHAPE(Name, unknown_members);        \
  bool operator==(const Name&) const = default

// The same for a record that has its equality, or its writer, of its own.
#define RPC_READ_SHAPE(Name, unknown_members)                    \
  static constexpr std::string_view expecting = "struct " #Name; \
  static constexpr records::Unknown unknown = unknown_members;   \
  static constexpr records::ShortArray short_array = records::ShortArray::first_missing_position

// One variant of a tagged union, read from the members beside the tag
// ("struct variant Union::Name", "... with 2 elements").
#define RPC_VARIANT(Union, Name, unknown_members)                                      \
  static constexpr std::string_view expecting = "struct variant " #Union "::" #Name; \
  static constexpr records::Unknown unknown = unknown_members;                        \
  static constexpr records::ShortArray short_array =                                  \
      records::ShortArray::first_missing_position;                                    \
  bool operator==(const Name&) const = default

namespace rpc {

// Closed records refuse undeclared members; open ones pass over them.
inline constexpr records::Unknown kClosed = records::Unknown::refuse;
inline constexpr records::Unknown kOpen = records::Unknown::skip;

// When a member is not given.
enum class Missing : std::uint8_t {
  defaulted,         // keeps the record's initial value (absent for optionals)
  refused,           // "missing field `x`" or the invalid-length text of the array form
  refused_in_array,  // absent in an object, but an array must reach it
};

// Whether a member is written.
enum class Written : std::uint8_t {
  always,        // an absent optional as null
  when_present,  // an absent optional is left out
  when_true,     // a false flag is left out
};

template <class R, class T>
struct FieldDef {
  std::string_view name;
  T R::*member;
  Missing missing = Missing::defaulted;
  Written written = Written::always;
};

template <class R, class T>
constexpr FieldDef<R, T> field(std::string_view name, T R::*member,
                               Missing missing = Missing::defaulted,
                               Written written = Written::always) {
  return {name, member, missing, written};
}

template <class R>
concept FieldListed = requires {
  { R::expecting } -> std::convertible_to<std::string_view>;
  { R::unknown } -> std::convertible_to<records::Unknown>;
  R::members();
};

template <FieldListed R>
json::Value to_value(const R& record);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

// Any member value as JSON: plain values directly, containers element by
// element, records and the protocol's own types through their `to_value`.
template <class T>
json::Value value_of(const T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> ||
                std::is_same_v<T, std::string>) {
    return json::Value(v);
  } else if constexpr (is_optional<T>::value) {
    return v ? value_of(*v) : json::Value();
  } else if constexpr (is_vector<T>::value || is_array<T>::value) {
    json::Array items;
    items.reserve(v.size());
    for (const auto& item : v) items.push_back(value_of(item));
    return items;
  } else {
    return to_value(v);
  }
}

template <class R, class T>
bool is_written(const FieldDef<R, T>& def, const R& record) {
  const T& v = record.*def.member;
  if constexpr (is_optional<T>::value) {
    if (def.written == Written::when_present && !v) return false;
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (def.written == Written::when_true && !v) return false;
  }
  return true;
}

template <class R, class T>
records::Field reader_field(const FieldDef<R, T>& def, R& record) {
  T& target = record.*def.member;
  switch (def.missing) {
    case Missing::refused:
      return records::required(def.name, target);
    case Missing::refused_in_array:
      return records::optional(def.name, target).positional();
    case Missing::defaulted:
      break;
  }
  return records::optional(def.name, target);
}

}  // namespace detail

template <FieldListed R>
json::Value to_value(const R& record) {
  json::Object object;
  std::apply(
      [&](const auto&... defs) {
        ((detail::is_written(defs, record)
              ? void(object.insert_or_assign(std::string(defs.name),
                                             detail::value_of(record.*defs.member)))
              : void()),
         ...);
      },
      R::members());
  return object;
}

}  // namespace rpc

template <rpc::FieldListed R>
struct records::ValueReader<R> {
  static records::Outcome read(const records::Node& node, R& out) {
    R fresh{};
    auto fields = std::apply(
        [&](const auto&... defs) {
          return std::array<records::Field, sizeof...(defs)>{
              rpc::detail::reader_field(defs, fresh)...};
        },
        R::members());
    records::Shape shape{.expecting = R::expecting, .unknown = R::unknown};
    if constexpr (requires { R::short_array; }) shape.short_array = R::short_array;
    auto r = records::read_record(node, shape, fields);
    if (r) out = std::move(fresh);
    return r;
  }
};
