#pragma once
// The text forms of the network commands' answers.
//
// Pure; any thread.
#include <rpc/wifi_records.hpp>

#include <string>

namespace gaitctl::commands {

// "state   Connected" and the lines of what the daemon knows, without a final
// line feed; an unavailable link adds the note on migrating from netplan.
std::string net_status_text(const rpc::NetStatusResult& status);
// " 72%  WpaPsk       home (saved)" per network, or "no networks in range";
// no final line feed.
std::string net_scan_text(const rpc::NetScanResult& scan);

}  // namespace gaitctl::commands
