#pragma once
// The {accepted, reason} replies that many handlers share. `reason` is left
// out when absent, never written as null; on the wire the members stand in
// name order. Plain data; any thread.
#include <json/value.hpp>
#include <rpc/envelope.hpp>

#include <optional>
#include <string>

namespace gaitd {

struct AcceptedReply {
  bool accepted = true;
  std::optional<std::string> reason;

  static AcceptedReply yes() { return {true, std::nullopt}; }
  static AcceptedReply yes_because(std::string reason) { return {true, std::move(reason)}; }
  static AcceptedReply no(std::string reason) { return {false, std::move(reason)}; }

  json::Value to_value() const;
  // A success reply carrying this record.
  rpc::Response reply(const rpc::Id& id) const;

  bool operator==(const AcceptedReply&) const = default;
};

using IntentResult = AcceptedReply;
using ChoraleResult = AcceptedReply;
using ThereminResult = AcceptedReply;

}  // namespace gaitd
