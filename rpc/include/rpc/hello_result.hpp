#pragma once
// The answer of `hello` as the clients read it, from any daemon.
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace rpc {

struct HelloResult {
  std::uint32_t api_version = 0;
  std::optional<Version> daemon_version;
  std::optional<std::string> revision;

  RPC_REPLY_RECORD(HelloResult, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("api_version", &HelloResult::api_version, Missing::refused),
        field("daemon_version", &HelloResult::daemon_version, Missing::refused_in_array),
        field("revision", &HelloResult::revision, Missing::refused_in_array)};
  }
};

}  // namespace rpc
