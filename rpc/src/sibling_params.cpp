/*
 * Converts a Target between its variant and JSON, where an alternative without data is a bare name
 * and one with data is an object whose single key is that name. Both directions go through
 * kTargetNames, so a position in that table is also the index in the variant. Reading finds the
 * position first, then hands the content to the alternative it selects.
 */
#include <rpc/sibling_params.hpp>

namespace rpc {

namespace {

// In the variant's order.
constexpr std::string_view kTargetNames[] = {"latest", "exact", "ref", "staging", "staging_exact"};

// Fills a local alternative and moves it into `out` at the end, so a refused value leaves `out` as
// it was. An alternative with no data takes null content and nothing else.
template <class Alternative>
records::Outcome read_carried(const records::Node& value, Target& out) {
  Alternative alternative;
  if constexpr (std::is_empty_v<Alternative>) {
    if (value.kind != records::Kind::null)
      return std::unexpected(records::invalid_type(value, "unit"));
  } else if constexpr (std::is_same_v<Alternative, Target::Ref>) {
    if (auto r = records::read_into(value, alternative.name); !r) return r;
  } else {
    if (auto r = records::read_into(value, alternative.version); !r) return r;
  }
  out.value = std::move(alternative);
  return {};
}

// Turns the run-time index into a template argument. The default case takes index 4 and anything
// above it, so callers must refuse the not-found index 5 first, or an unknown name would be read
// as StagingExact.
records::Outcome read_carried(std::size_t index, const records::Node& value, Target& out) {
  switch (index) {
    case 0:
      return read_carried<Target::Latest>(value, out);
    case 1:
      return read_carried<Target::Exact>(value, out);
    case 2:
      return read_carried<Target::Ref>(value, out);
    case 3:
      return read_carried<Target::Staging>(value, out);
    default:
      return read_carried<Target::StagingExact>(value, out);
  }
}

std::size_t target_index(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kTargetNames) && kTargetNames[i] != name) ++i;
  return i;
}

}  // namespace

json::Value to_value(const Target& target) {
  std::string_view name = kTargetNames[target.value.index()];
  return std::visit(
      [&](const auto& v) -> json::Value {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_empty_v<V>) {
          return name;
        } else if constexpr (std::is_same_v<V, Target::Ref>) {
          return json::Object{{std::string(name), v.name}};
        } else {
          return json::Object{{std::string(name), to_value(v.version)}};
        }
      },
      target.value);
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::Target>::read(const records::Node& node,
                                                         rpc::Target& out) {
  using records::Kind;
  if (node.kind == Kind::string) {
    std::size_t i = rpc::target_index(node.string);
    if (i == std::size(rpc::kTargetNames))
      return std::unexpected(records::unknown_variant(node.string, rpc::kTargetNames,
                                                      records::refusal_position(node)));
    // Indices 0 and 3, `latest` and `staging`, carry nothing and may stand as bare text. The text
    // "exact" gives index 1 and is refused here, since its version has nowhere to come from.
    if (i != 0 && i != 3)
      return std::unexpected(records::Refusal{
          "invalid type: unit variant, expected newtype variant", records::refusal_position(node)});
    return rpc::read_carried(i, records::Node(), out);
  }
  if (node.kind == Kind::object) {
    if (node.members.size() != 1)
      return std::unexpected(records::invalid_value(node, "map with a single key"));
    const records::Member& only = node.members.front();
    std::size_t i = rpc::target_index(only.key);
    if (i == std::size(rpc::kTargetNames))
      return std::unexpected(records::unknown_variant(only.key, rpc::kTargetNames, only.key_end));
    return rpc::read_carried(i, only.value, out);
  }
  return std::unexpected(records::invalid_type(node, "string or map"));
}
