#pragma once
// The answers of gaitd's one-shot robot methods as the clients read them:
// `IntentResult` (robot.enable, robot.init, robot.relax, robot.rebootMotors,
// robot.do, robot.sound, robot.loadPolicy, robot.reloadPolicies),
// `ChoraleResult` and `ThereminResult` (robot.chorale, robot.theremin),
// `ModeResult` (robot.mode) and `LookResult` (robot.look).
//
// Reading (field_list.hpp): object by name, array by position; unknown
// members are passed over, except inside the closed `HeadParams` of a look.
// `IntentResult` must say `accepted`; the chorale and theremin answers take
// an absent `accepted` as true. Writing leaves an absent `reason` out.
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>
#include <rpc/robot_params.hpp>

#include <optional>
#include <string>
#include <tuple>

namespace rpc {

struct IntentResult {
  bool accepted = false;
  std::optional<std::string> reason;

  RPC_REPLY_RECORD(IntentResult, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("accepted", &IntentResult::accepted, Missing::refused),
        field("reason", &IntentResult::reason, Missing::defaulted, Written::when_present)};
  }
};

struct ChoraleResult {
  bool accepted = true;
  std::optional<std::string> reason;

  RPC_REPLY_RECORD(ChoraleResult, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("accepted", &ChoraleResult::accepted),
        field("reason", &ChoraleResult::reason, Missing::defaulted, Written::when_present)};
  }
};

struct ThereminResult {
  bool accepted = true;
  std::optional<std::string> reason;

  RPC_REPLY_RECORD(ThereminResult, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("accepted", &ThereminResult::accepted),
        field("reason", &ThereminResult::reason, Missing::defaulted, Written::when_present)};
  }
};

// The drive mode: "walk" or "roller".
struct ModeResult {
  std::string mode;

  RPC_REPLY_RECORD(ModeResult, kOpen);
  static constexpr auto members() { return std::tuple{field("mode", &ModeResult::mode)}; }
};

// The head angles the daemon commanded, and whether the point was out of
// reach (the head then looks at the closest point it can).
struct LookResult {
  HeadParams head;
  bool clamped = false;

  RPC_REPLY_RECORD(LookResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("head", &LookResult::head, Missing::refused),
                      field("clamped", &LookResult::clamped, Missing::refused)};
  }
};

}  // namespace rpc
