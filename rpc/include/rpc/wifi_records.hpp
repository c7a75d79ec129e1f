#pragma once
// What the configuration daemon answers about the robot's Wi-Fi beyond the
// join (net_records.hpp): the link's state, the networks in range and the
// outcome of forgetting one.
//
// Readers follow records/reader.hpp with the clients' rules; members other
// than those declared are passed over. Plain data; pure functions; any thread.
#include <records/reader.hpp>
#include <rpc/field_list.hpp>
#include <rpc/net_records.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rpc {

// The reply of `net.status`; an array gives all seven members, null for the absent.
struct NetStatusResult {
  NetState state = NetState::unavailable;
  std::optional<std::string> ssid;
  std::optional<std::uint8_t> signal;  // per cent
  std::optional<std::string> ip4;
  std::optional<std::string> ip6;
  std::optional<std::string> mac;
  std::optional<std::string> iface;

  RPC_REPLY_RECORD(NetStatusResult, kOpen);
  static constexpr auto members() {
    constexpr auto positional = Missing::refused_in_array;
    return std::tuple{field("state", &NetStatusResult::state, Missing::refused),
                      field("ssid", &NetStatusResult::ssid, positional),
                      field("signal", &NetStatusResult::signal, positional),
                      field("ip4", &NetStatusResult::ip4, positional),
                      field("ip6", &NetStatusResult::ip6, positional),
                      field("mac", &NetStatusResult::mac, positional),
                      field("iface", &NetStatusResult::iface, positional)};
  }
};

enum class Security : std::uint8_t { open, wep, wpa_psk, wpa3_sae, enterprise };
inline constexpr std::string_view kSecurityWords[] = {"open", "wep", "wpa_psk", "wpa3_sae",
                                                      "enterprise"};

// One network in range.
struct Network {
  std::string ssid;
  std::uint8_t signal = 0;  // per cent
  Security security = Security::open;
  bool saved = false;  // its credentials are stored

  RPC_REPLY_RECORD(Network, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("ssid", &Network::ssid, r), field("signal", &Network::signal, r),
                      field("security", &Network::security, r), field("saved", &Network::saved, r)};
  }
};

// The reply of `net.scan`, in the daemon's order.
struct NetScanResult {
  std::vector<Network> networks;

  RPC_REPLY_RECORD(NetScanResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("networks", &NetScanResult::networks, Missing::refused)};
  }
};

// The reply of `net.forget`: false when nothing was stored for the network.
struct ForgetResult {
  bool removed = false;

  RPC_REPLY_RECORD(ForgetResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("removed", &ForgetResult::removed, Missing::refused)};
  }
};

}  // namespace rpc

template <>
struct records::ValueReader<rpc::Security> {
  static records::Outcome read(const records::Node& node, rpc::Security& out) {
    return records::read_variant(node, out, rpc::kSecurityWords);
  }
};
