#pragma once
// One service unit of the robot as the configuration daemon lists it
// (`system.services`, a list of these): its name, its state and the build
// identity its daemon published, when it did.
//
// Read with the clients' rules (records/reader.hpp, field_list.hpp); an
// array takes two or three elements. Written back (record_text.hpp) with
// the state as its word and an unknown identity as null.
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>
#include <rpc/identity.hpp>
#include <rpc/record_text.hpp>
#include <rpc/unit_state.hpp>

#include <optional>
#include <string>
#include <tuple>

namespace rpc {

struct ServiceUnit {
  std::string unit;  // "joyd.service"
  UnitState state = UnitState::unknown;
  std::optional<Identity> identity;

  RPC_REPLY_RECORD(ServiceUnit, kOpen);
  static constexpr auto members() {
    return std::tuple{field("unit", &ServiceUnit::unit, Missing::refused),
                      field("state", &ServiceUnit::state, Missing::refused),
                      field("identity", &ServiceUnit::identity)};
  }
};

inline void write_record_json(std::string& out, UnitState state, const Layout&) {
  json::append_string(out, kUnitStateWords[static_cast<std::size_t>(state)]);
}

}  // namespace rpc
