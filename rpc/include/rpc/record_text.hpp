#pragma once
// Field-listed records written as JSON text in their declared member order,
// for the clients' JSON outputs: compact (no white space at all) or pretty
// (two spaces per level, `"name": value`, `{}` and `[]` when empty), each
// member by its `Written` rule. Values: strings with the standard escapes,
// integers as plain digits (128-bit ones too), floats in their shortest form
// with ".0" for whole values and null when not finite, optionals as null,
// lists as arrays, nested field-listed records as objects, versions as their
// text. A record with a writer of its own (a tagged union) provides
// `write_record_json(std::string&, const T&, const Layout&)`, found by lookup.
//
// Pure; any thread. Writing into memory cannot fail.
#include <json/writer.hpp>
#include <rpc/field_list.hpp>
#include <rpc/version.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace rpc {

struct Layout {
  bool pretty = false;
  int depth = 0;  // the nesting level of the value being written

  Layout inner() const { return {pretty, depth + 1}; }
};

// Opens and closes objects and arrays and separates their entries.
class Nest {
 public:
  Nest(std::string& out, const Layout& layout, char open, char close)
      : out_(out), layout_(layout), close_(close) {
    out_.push_back(open);
  }
  // Before an entry; `name` for an object member.
  void entry(std::optional<std::string_view> name = std::nullopt) {
    if (!first_) out_.push_back(',');
    first_ = false;
    if (layout_.pretty) newline(layout_.depth + 1);
    if (name) {
      json::append_string(out_, *name);
      out_ += layout_.pretty ? ": " : ":";
    }
  }
  void close() {
    if (layout_.pretty && !first_) newline(layout_.depth);
    out_.push_back(close_);
  }

 private:
  void newline(int depth) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  std::string& out_;
  Layout layout_;
  char close_;
  bool first_ = true;
};

template <class T>
void write_json(std::string& out, const T& value, const Layout& layout);

namespace detail {

inline void append_u128(std::string& out, unsigned __int128 v) {
  char digits[40];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(digits[--n]);
}

template <class R, class T>
void write_member(Nest& nest, std::string& out, const R& record, const FieldDef<R, T>& def,
                  const Layout& inner) {
  if (!is_written(def, record)) return;
  nest.entry(def.name);
  write_json(out, record.*def.member, inner);
}

}  // namespace detail

template <class T>
void write_json(std::string& out, const T& value, const Layout& layout) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, unsigned __int128>) {
    detail::append_u128(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    json::append_float(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    json::append_unsigned(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    json::append_signed(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string(out, value);
  } else if constexpr (std::is_same_v<T, Version>) {
    json::append_string(out, value.to_string());
  } else if constexpr (detail::is_optional<T>::value) {
    if (value) {
      write_json(out, *value, layout);
    } else {
      out += "null";
    }
  } else if constexpr (detail::is_vector<T>::value || detail::is_array<T>::value) {
    Nest nest(out, layout, '[', ']');
    for (const auto& item : value) {
      nest.entry();
      write_json(out, item, layout.inner());
    }
    nest.close();
  } else if constexpr (FieldListed<T>) {
    Nest nest(out, layout, '{', '}');
    std::apply(
        [&](const auto&... defs) {
          (detail::write_member(nest, out, value, defs, layout.inner()), ...);
        },
        T::members());
    nest.close();
  } else {
    write_record_json(out, value, layout);  // a record's own writer, found by lookup
  }
}

template <class T>
std::string compact_text(const T& value) {
  std::string out;
  out.reserve(128);
  write_json(out, value, Layout{});
  return out;
}

}  // namespace rpc
