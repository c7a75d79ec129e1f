#pragma once
// One field list per section record, the single source of its key names, its
// reading and its writing, so that the three never drift apart.
//
// `RecordFields<R>` (specialised in sections.cpp) gives `expecting` (the
// record's name in type errors) and `fields`, a tuple of `FieldDef`s in
// declared order.
#include <records/reader.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "gaitd_params/enum_texts.hpp"

namespace gaitd_params {

template <class R, class M>
struct FieldDef {
  std::string_view name;
  M R::*member;
  // Absent in the file fails the read ("missing field").
  bool required = false;
  // Left out when written while empty (lists whose absence reads back alike).
  bool omit_when_empty = false;
};

template <class R, class M>
constexpr FieldDef<R, M> key(std::string_view name, M R::*member) {
  return {name, member};
}
template <class R, class M>
constexpr FieldDef<R, M> required_key(std::string_view name, M R::*member) {
  return {name, member, true};
}
template <class R, class M>
constexpr FieldDef<R, M> list_key(std::string_view name, M R::*member) {
  return {name, member, false, true};
}

template <class R>
struct RecordFields;

template <class T, class = void>
constexpr bool is_described = false;
template <class T>
constexpr bool is_described<T, std::void_t<decltype(RecordFields<T>::fields)>> = true;

template <class T, class = void>
constexpr bool is_choice = false;
template <class T>
constexpr bool is_choice<T, std::void_t<decltype(EnumTexts<T>::texts)>> = true;

// The key names of a described record, in declared order.
template <class R>
std::vector<std::string_view> field_names() {
  return std::apply([](const auto&... f) { return std::vector<std::string_view>{f.name...}; },
                    RecordFields<R>::fields);
}

// --- reading ---------------------------------------------------------------

namespace detail {

// Paths are written as TOML strings and kept byte for byte.
inline records::Outcome read_path(const records::Node& node, std::filesystem::path& out) {
  std::string text;
  if (auto r = records::read_into(node, text); !r) return r;
  out = std::move(text);
  return {};
}

template <class T>
constexpr bool is_std_array = false;
template <class T, std::size_t N>
constexpr bool is_std_array<std::array<T, N>> = true;

// A fixed-length list takes exactly its length; too many is refused like too
// few, naming the length given.
template <class T, std::size_t N>
records::Outcome read_fixed_list(const records::Node& node, std::array<T, N>& out) {
  static const std::string expected = "an array of length " + std::to_string(N);
  if (node.kind != records::Kind::array)
    return std::unexpected(records::invalid_type(node, expected));
  if (node.items.size() != N)
    return std::unexpected(records::invalid_length(node.items.size(), expected, node.end));
  return records::read_into(node, out);
}

template <class M>
records::Outcome read_member(const records::Node& node, void* target) {
  auto& out = *static_cast<M*>(target);
  if constexpr (std::is_same_v<M, std::filesystem::path>) {
    return read_path(node, out);
  } else if constexpr (std::is_same_v<M, std::optional<std::filesystem::path>>) {
    std::filesystem::path path;
    if (auto r = read_path(node, path); !r) return r;
    out = std::move(path);
    return {};
  } else if constexpr (is_std_array<M>) {
    return read_fixed_list(node, out);
  } else {
    return records::read_into(node, out);
  }
}

}  // namespace detail

template <class R, class M>
records::Field reading_field(const FieldDef<R, M>& def, R& out) {
  return records::Field{def.name, def.required, &(out.*def.member), &detail::read_member<M>};
}

// Reads a described record from a TOML table: unknown keys refused, keys not
// given keep the value `out` holds (its defaults).
template <class R>
records::Outcome read_described(const records::Node& node, R& out) {
  return std::apply(
      [&](const auto&... defs) {
        const std::array<records::Field, sizeof...(defs)> fields{reading_field(defs, out)...};
        const records::Shape shape{.expecting = RecordFields<R>::expecting,
                                   .unknown = records::Unknown::refuse,
                                   .array_form = false};
        return records::read_record(node, shape, fields);
      },
      RecordFields<R>::fields);
}

// --- writing ---------------------------------------------------------------

records::Node unsigned_node(std::uint64_t value);

template <class T>
std::optional<records::Node> to_node(const T& value);

template <class R>
records::Node described_table(const R& record) {
  std::vector<records::Member> members;
  std::apply(
      [&](const auto&... defs) {
        auto add = [&](const auto& def) {
          const auto& value = record.*def.member;
          if constexpr (requires { value.empty(); }) {
            if (def.omit_when_empty && value.empty()) return;
          }
          if (auto node = to_node(value)) members.push_back({std::string(def.name), *node, {}});
        };
        (add(defs), ...);
      },
      RecordFields<R>::fields);
  return records::Node::of_object(std::move(members));
}

// A value as its TOML node; nothing for an unset optional, which has no form.
template <class T>
std::optional<records::Node> to_node(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return records::Node::of_bool(value);
  } else if constexpr (std::is_unsigned_v<T>) {
    return unsigned_node(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    // A 32-bit real is written as the 64-bit real of the same value.
    return records::Node::of_float(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return records::Node::of_string(value);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return records::Node::of_string(value.native());
  } else if constexpr (is_choice<T>) {
    return records::Node::of_string(std::string(to_text(value)));
  } else if constexpr (is_described<T>) {
    return described_table(value);
  } else if constexpr (requires {
                         value.has_value();
                         *value;
                       }) {
    if (!value) return std::nullopt;
    return to_node(*value);
  } else {
    std::vector<records::Node> items;
    for (const auto& item : value) items.push_back(*to_node(item));
    return records::Node::of_array(std::move(items));
  }
}

}  // namespace gaitd_params

// Described records and choices read through the family's record reader.
template <class T>
struct records::ValueReader<T, std::enable_if_t<gaitd_params::is_described<T>>> {
  static records::Outcome read(const records::Node& node, T& out) {
    return gaitd_params::read_described(node, out);
  }
};

template <class E>
struct records::ValueReader<E, std::enable_if_t<gaitd_params::is_choice<E>>> {
  static records::Outcome read(const records::Node& node, E& out) {
    using Texts = gaitd_params::EnumTexts<E>;
    if (node.kind != records::Kind::string && node.kind != records::Kind::object)
      return std::unexpected(records::invalid_type(node, Texts::type_name));
    return records::read_variant(node, out, Texts::texts);
  }
};
