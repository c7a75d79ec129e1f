#pragma once
// The state of a service unit as the configuration daemon reports it, read
// by its word.
//
// Plain data; pure functions; any thread.
#include <records/reader.hpp>

#include <cstdint>
#include <string_view>

namespace rpc {

enum class UnitState : std::uint8_t { active, restarting, failed, inactive, absent, unknown };
inline constexpr std::string_view kUnitStateWords[] = {"active",   "restarting", "failed",
                                                       "inactive", "absent",     "unknown"};

}  // namespace rpc

template <>
struct records::ValueReader<rpc::UnitState> {
  static records::Outcome read(const records::Node& node, rpc::UnitState& out) {
    return records::read_variant(node, out, rpc::kUnitStateWords);
  }
};
