#pragma once
// Tagged unions of the protocol held as a std::variant whose alternatives are
// field-listed variants (RPC_VARIANT; a variant without members lists none),
// in the order of the union's words. `read_tagged` picks the alternative by
// the tag (records::read_union) and reads it from the buffered members beside
// the tag; a catch-all word picks the last alternative.
//
// Pure; any thread.
#include <records/reader.hpp>
#include <rpc/field_list.hpp>

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rpc {

namespace detail {

template <class V, std::size_t... I>
records::Outcome read_alternative(std::size_t index, const records::Node& content, V& out,
                                  std::index_sequence<I...>) {
  records::Outcome result;
  (void)((index == I ? (result = [&] {
                         std::variant_alternative_t<I, V> value{};
                         auto r = records::read_into(content, value);
                         if (r) out = std::move(value);
                         return r;
                       }(),
                         true)
                     : false) ||
         ...);
  return result;
}

}  // namespace detail

template <class V>
records::Outcome read_tagged(const records::Node& node, const records::Union& shape, V& out) {
  auto picked = records::read_union(node, shape);
  if (!picked) return std::unexpected(std::move(picked.error()));
  return detail::read_alternative(picked->index, picked->content, out,
                                  std::make_index_sequence<std::variant_size_v<V>>{});
}

// A record whose own members stand beside the members of a flattened
// tagged union, in one object (no array form: "invalid type: sequence,
// expected <expecting>"): the record's fields are read first ("missing field
// `at`" comes before anything of the union), every other member is set aside
// and then read as the union.
template <class V>
records::Outcome read_flattened(const records::Node& node, std::string_view expecting,
                                std::initializer_list<records::Field> own,
                                const records::Union& shape, V& out) {
  std::vector<records::Member> set_aside;
  auto r = records::read_record(
      node,
      {.expecting = expecting,
       .unknown = records::Unknown::skip,
       .array_form = false,
       .on_skipped = [&](const records::Member& m) { set_aside.push_back(m); }},
      own);
  if (!r) return r;
  records::Node rest = records::Node::of_object(std::move(set_aside));
  rest.end = node.end;
  return read_tagged(records::buffer(std::move(rest)), shape, out);
}

}  // namespace rpc
