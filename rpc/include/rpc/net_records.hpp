/*
 * Gives the network state word and the `net.connect` reply typed forms and the readers that fill
 * them. Each enum is paired with a word table, and its reader hands both to `read_variant`. A
 * connect reply goes from its tag word to one alternative of the variant, whose `members()` lists
 * the fields read from beside the tag.
 */
#pragma once
// What the network daemon answers about the robot's network link: its state
// word and the outcome of `net.connect`, a tagged union on `outcome`.
//
// Readers follow records/reader.hpp with the clients' rules. Plain data;
// pure functions; any thread.
#include <records/reader.hpp>
#include <rpc/field_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace rpc {

enum class NetState : std::uint8_t { connected, connecting, disconnected, unavailable };
// Only position ties a word to its enumerator, so both lists must change together and in the same
// order: "disconnected" at index 2 is `NetState::disconnected`.
inline constexpr std::string_view kNetStateWords[] = {"connected", "connecting", "disconnected",
                                                      "unavailable"};

enum class ConnectFailure : std::uint8_t { bad_key, not_found, timeout, unsupported, other };
inline constexpr std::string_view kConnectFailureWords[] = {"bad_key", "not_found", "timeout",
                                                            "unsupported", "other"};

namespace connect_result {

struct Connected {
  std::string ssid;
  std::optional<std::string> ip4;

  RPC_VARIANT(ConnectResult, Connected, kOpen);
  static constexpr auto members() {
    return std::tuple{field("ssid", &Connected::ssid, Missing::refused),
                      field("ip4", &Connected::ip4, Missing::refused_in_array)};
  }
};

struct Failed {
  ConnectFailure reason = ConnectFailure::other;
  // May be absent when the reply is an object: {"outcome":"failed","reason":"timeout"} gives
  // `ConnectFailure::timeout`, index 2 in its table, and leaves this empty.
  std::optional<std::string> detail;

  RPC_VARIANT(ConnectResult, Failed, kOpen);
  static constexpr auto members() {
    return std::tuple{field("reason", &Failed::reason, Missing::refused),
                      field("detail", &Failed::detail, Missing::refused_in_array)};
  }
};

}  // namespace connect_result

// The reply of `net.connect`.
struct ConnectResult {
  // A default-constructed result holds `Connected` with an empty `ssid`, so it looks like a
  // success until a read has filled it.
  std::variant<connect_result::Connected, connect_result::Failed> outcome;

  bool operator==(const ConnectResult&) const = default;
};
// Tag words in the order of the variant's alternatives.
inline constexpr std::string_view kConnectResultWords[] = {"connected", "failed"};

}  // namespace rpc

template <>
struct records::ValueReader<rpc::NetState> {
  static records::Outcome read(const records::Node& node, rpc::NetState& out) {
    return records::read_variant(node, out, rpc::kNetStateWords);
  }
};

template <>
struct records::ValueReader<rpc::ConnectFailure> {
  static records::Outcome read(const records::Node& node, rpc::ConnectFailure& out) {
    return records::read_variant(node, out, rpc::kConnectFailureWords);
  }
};

template <>
struct records::ValueReader<rpc::ConnectResult> {
  static records::Outcome read(const records::Node& node, rpc::ConnectResult& out);
};
