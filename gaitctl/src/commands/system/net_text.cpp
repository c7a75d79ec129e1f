/*
 * Renders wifi status and scan records as aligned text and returns it without printing. Both
 * functions turn enum values into names through a table, append one line per item and drop the
 * final line break through trimmed_end.
 */
#include <gaitctl/commands/system/net_text.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <string_view>

namespace gaitctl::commands {

namespace {

// Both tables are indexed by the numeric value of an rpc enum with no bounds check, so their order
// has to follow those enums.
constexpr std::string_view kStateNames[] = {"Connected", "Connecting", "Disconnected",
                                            "Unavailable"};
constexpr std::string_view kSecurityNames[] = {"Open", "Wep", "WpaPsk", "Wpa3Sae", "Enterprise"};

std::string trimmed_end(std::string text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace

std::string net_status_text(const rpc::NetStatusResult& status) {
  std::string text =
      fmt::format("state   {}\n", kStateNames[static_cast<std::size_t>(status.state)]);
  // The signal strength is shown only beside an ssid; without an ssid it is dropped.
  if (status.ssid) {
    text += fmt::format("ssid    {}{}\n", *status.ssid,
                        status.signal ? fmt::format("  ({}%)", *status.signal) : "");
  }
  if (status.ip4) text += fmt::format("ipv4    {}\n", *status.ip4);
  if (status.ip6) text += fmt::format("ipv6    {}\n", *status.ip6);
  if (status.iface)
    text += fmt::format("iface   {}  {}\n", *status.iface, status.mac.value_or("unknown"));
  if (status.state == rpc::NetState::unavailable) {
    text +=
        "\nNetworkManager manages no wifi device. If this board still runs netplan, \nrun "
        "scripts/migrate-network.sh first.";
  }
  return trimmed_end(std::move(text));
}

std::string net_scan_text(const rpc::NetScanResult& scan) {
  if (scan.networks.empty()) return "no networks in range";
  std::string text;
  for (const rpc::Network& network : scan.networks) {
    // The signal is padded to three columns and the security name to twelve, so signals of 7 and
    // 100 keep the ssids aligned.
    text += fmt::format("{:>3}%  {:<12} {}{}\n", network.signal,
                        kSecurityNames[static_cast<std::size_t>(network.security)], network.ssid,
                        network.saved ? " (saved)" : "");
  }
  return trimmed_end(std::move(text));
}

}  // namespace gaitctl::commands
