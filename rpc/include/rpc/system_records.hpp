#pragma once
// What the configuration daemon answers about the robot itself: its name,
// serial number and uptime, the pairing PIN, a scheduled reboot and the tail
// of one unit's journal.
//
// Readers follow records/reader.hpp with the clients' rules; members other
// than those declared are passed over. Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rpc {

// The reply of `system.info`; an array may stop before `simulated`.
struct SystemInfoResult {
  std::string name;  // the name it advertises over Bluetooth
  std::optional<std::string> serial;
  std::uint64_t uptime_seconds = 0;
  bool simulated = false;  // the body is the simulated one

  RPC_REPLY_RECORD(SystemInfoResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("name", &SystemInfoResult::name, Missing::refused),
                      field("serial", &SystemInfoResult::serial, Missing::refused_in_array),
                      field("uptime_seconds", &SystemInfoResult::uptime_seconds, Missing::refused),
                      field("simulated", &SystemInfoResult::simulated)};
  }
};

// The reply of `system.setName`: the name now in force.
struct SetNameResult {
  std::string name;

  RPC_REPLY_RECORD(SetNameResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("name", &SetNameResult::name, Missing::refused)};
  }
};

// The reply of `system.pairingPin` and `system.setPairingPin`.
struct PairingPinResult {
  std::string pin;
  bool is_default = false;  // still the factory PIN

  RPC_REPLY_RECORD(PairingPinResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("pin", &PairingPinResult::pin, Missing::refused),
                      field("is_default", &PairingPinResult::is_default, Missing::refused)};
  }
};

// The reply of `system.reboot`.
struct RebootResult {
  std::uint64_t in_seconds = 0;

  RPC_REPLY_RECORD(RebootResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("in_seconds", &RebootResult::in_seconds, Missing::refused)};
  }
};

// The reply of `system.logs`: lines in the order to print.
struct LogsResult {
  std::string unit;
  std::vector<std::string> lines;
  bool truncated = false;  // older lines were dropped to fit one reply

  RPC_REPLY_RECORD(LogsResult, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("unit", &LogsResult::unit, r), field("lines", &LogsResult::lines, r),
                      field("truncated", &LogsResult::truncated, r)};
  }
};

}  // namespace rpc
