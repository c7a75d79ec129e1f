#pragma once
// What the configuration daemon answers about gamepads beyond pairing
// (pad_records.hpp): the pads it knows with the state of the pad driver's
// unit, and the outcome of forgetting one.
//
// Readers follow records/reader.hpp with the clients' rules; members other
// than those declared are passed over. Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>
#include <rpc/pad_records.hpp>
#include <rpc/unit_state.hpp>

#include <tuple>
#include <vector>

namespace rpc {

// The reply of `pad.status`.
struct PadStatusResult {
  std::vector<Pad> pads;
  UnitState driver = UnitState::unknown;  // joyd's unit

  RPC_REPLY_RECORD(PadStatusResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("pads", &PadStatusResult::pads, Missing::refused),
                      field("driver", &PadStatusResult::driver, Missing::refused)};
  }
};

// The reply of `pad.forget`: false when the pad was not paired.
struct PadForgetResult {
  bool removed = false;

  RPC_REPLY_RECORD(PadForgetResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("removed", &PadForgetResult::removed, Missing::refused)};
  }
};

}  // namespace rpc
