#pragma once
// One value of a telemetry block in its two forms: `put_raw` through the
// typed raw writers, `to_json` as a JSON value (a float that is not finite
// and an absent optional as null). A block lists its members once, handing
// each to a visitor, and both forms follow from that one list.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"

namespace gaitd::telemetry::forms {

inline void put_raw(raw_codec::ValueWriter v, bool b) { v.boolean(b); }
inline void put_raw(raw_codec::ValueWriter v, double d) { v.f64(d); }
inline void put_raw(raw_codec::ValueWriter v, std::optional<double> d) { v.optional_f64(d); }
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) void put_raw(raw_codec::ValueWriter v, T n) {
  v.unsigned_int(n);
}
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) void put_raw(raw_codec::ValueWriter v, const std::optional<T>& n) {
  v.optional_unsigned(n);
}
inline void put_raw(raw_codec::ValueWriter v, std::int32_t n) { v.signed_int(n); }
inline void put_raw(raw_codec::ValueWriter v, std::string_view t) { v.text(t); }
inline void put_raw(raw_codec::ValueWriter v, const std::string& t) { v.text(t); }
inline void put_raw(raw_codec::ValueWriter v, const std::optional<std::string>& t) {
  v.optional_text(t ? std::optional<std::string_view>(*t) : std::nullopt);
}
// Byte lists and servo ID lists.
inline void put_raw(raw_codec::ValueWriter v, const std::vector<std::uint8_t>& bytes) {
  v.byte_list(bytes);
}

inline json::Value to_json(bool b) { return b; }
inline json::Value to_json(double d) { return std::isfinite(d) ? json::Value(d) : json::Value(); }
inline json::Value to_json(std::optional<double> d) { return d ? to_json(*d) : json::Value(); }
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) json::Value to_json(T n) {
  return n;
}
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) json::Value to_json(const std::optional<T>& n) {
  return n ? json::Value(*n) : json::Value();
}
inline json::Value to_json(std::int32_t n) { return n; }
inline json::Value to_json(std::string_view t) { return t; }
inline json::Value to_json(const std::string& t) { return t; }
inline json::Value to_json(const std::optional<std::string>& t) {
  return t ? json::Value(*t) : json::Value();
}
inline json::Value to_json(const std::vector<std::uint8_t>& bytes) {
  return json::Array(bytes.begin(), bytes.end());
}

// A block as an object: `list(block, visit)` hands each member to
// `visit(key, value)` in wire order. The caller's file holds the lists, so it
// passes them in as `[](const auto& b, auto&& visit) { each_member(b, visit); }`.
template <class Block, class List>
void put_block(raw_codec::ValueWriter&& v, const Block& block, List list) {
  v.object([&](raw_codec::ObjectWriter& o) {
    list(block, [&](std::string_view k, const auto& m) { put_raw(o.member(k), m); });
  });
}

template <class Block, class List>
json::Value block_json(const Block& block, List list) {
  json::Object out;
  list(block, [&](std::string_view k, const auto& m) {
    out.insert_or_assign(std::string(k), to_json(m));
  });
  return out;
}

template <class Block, class List>
void put_optional_block(raw_codec::ValueWriter&& v, const std::optional<Block>& block,
                        List list) {
  if (block) {
    put_block(std::move(v), *block, list);
  } else {
    v.null();
  }
}

template <class Block, class List>
json::Value optional_block_json(const std::optional<Block>& block, List list) {
  return block ? block_json(*block, list) : json::Value();
}

}  // namespace gaitd::telemetry::forms
