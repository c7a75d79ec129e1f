#pragma once
// The first answers of the monitor's streams: gaitd's to robot.subscribe
// (which models and skills the robot has loaded) and joyd's to pad.input
// (whether the tap was granted).
//
// Read with the clients' rules (records::read, json::read_value): open
// records. Every `SubscribeResult` member is defaulted, so an empty object
// or array reads as not accepted with nothing loaded. `PadInputResult` needs
// `accepted`; its array holds one or two elements.
//
// Plain values; any thread.
#include <rpc/field_list.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rpc {

struct SubscribeResult {
  bool accepted = false;
  std::optional<std::string> walk;
  std::optional<std::string> stand;
  std::optional<std::string> unavailable;
  std::optional<std::string> sitstand;
  std::optional<std::string> ground_pick;
  std::vector<std::string> skills;

  RPC_REPLY_RECORD(SubscribeResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("accepted", &SubscribeResult::accepted),
                      field("walk", &SubscribeResult::walk),
                      field("stand", &SubscribeResult::stand),
                      field("unavailable", &SubscribeResult::unavailable),
                      field("sitstand", &SubscribeResult::sitstand),
                      field("ground_pick", &SubscribeResult::ground_pick),
                      field("skills", &SubscribeResult::skills)};
  }
};

struct PadInputResult {
  bool accepted = false;
  std::optional<std::string> reason;  // why the tap was refused

  RPC_REPLY_RECORD(PadInputResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("accepted", &PadInputResult::accepted, Missing::refused),
                      field("reason", &PadInputResult::reason)};
  }
};

}  // namespace rpc
