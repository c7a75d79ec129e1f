#pragma once
// The chorale records on the wire (beacons, advertisements, heard reports,
// the params of robot.chorale) and the depth sensor's stream records.
//
// Reading: as every params record (field_list.hpp); `ChoraleParams` refuses
// undeclared members, the others skip them. Writing: absent optionals are
// left out. Plain data; any thread.
#include <rpc/envelope.hpp>
#include <rpc/field_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rpc {

// One seated voice of the conductor's roster, on the wire [register, id].
struct RosterSeat {
  std::uint8_t voice_register = 0;
  std::uint16_t id = 0;

  bool operator==(const RosterSeat&) const = default;
};

json::Value to_value(const RosterSeat& seat);

struct ChoraleBeacon {
  std::uint8_t piece = 0;
  std::uint8_t beat = 0;
  std::uint8_t voice_register = 0;  // `register` on the wire
  std::uint16_t id = 0;
  std::vector<RosterSeat> roster;

  RPC_RECORD(ChoraleBeacon, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{
        field("piece", &ChoraleBeacon::piece, r), field("beat", &ChoraleBeacon::beat, r),
        field("register", &ChoraleBeacon::voice_register, r), field("id", &ChoraleBeacon::id, r),
        field("roster", &ChoraleBeacon::roster, r)};
  }
};

// Params of chorale.beacon.
struct ChoraleAdvertise {
  std::optional<ChoraleBeacon> beacon;
  bool listening = false;

  RPC_RECORD(ChoraleAdvertise, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("beacon", &ChoraleAdvertise::beacon, Missing::defaulted, Written::when_present),
        field("listening", &ChoraleAdvertise::listening)};
  }
};

// Params of chorale.heard.
struct ChoraleHeard {
  ChoraleBeacon beacon;
  std::string from;
  std::uint64_t age_us = 0;

  RPC_RECORD(ChoraleHeard, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("beacon", &ChoraleHeard::beacon, r),
                      field("from", &ChoraleHeard::from, r),
                      field("age_us", &ChoraleHeard::age_us, r)};
  }
};

// Params of robot.chorale.
struct ChoraleParams {
  bool active = false;
  std::optional<std::uint8_t> piece;

  RPC_RECORD(ChoraleParams, kClosed);
  static constexpr auto members() {
    return std::tuple{
        field("active", &ChoraleParams::active, Missing::refused),
        field("piece", &ChoraleParams::piece, Missing::defaulted, Written::when_present)};
  }
};

// Params of the depth daemon's tof.frame notifications.
struct TofFrame {
  std::uint64_t seq = 0;
  std::uint64_t at_us = 0;
  std::uint64_t t_ns = 0;
  std::uint8_t rows = 0;
  std::uint8_t cols = 0;
  std::vector<std::uint16_t> distance_mm;
  std::vector<std::uint8_t> status;

  RPC_RECORD(TofFrame, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("seq", &TofFrame::seq),      field("at_us", &TofFrame::at_us),
        field("t_ns", &TofFrame::t_ns),    field("rows", &TofFrame::rows),
        field("cols", &TofFrame::cols),    field("distance_mm", &TofFrame::distance_mm),
        field("status", &TofFrame::status)};
  }
};

// Result of tof.stream.
struct TofStreamResult {
  bool accepted = false;
  std::optional<std::string> sensor;
  std::optional<std::string> unavailable;
  std::uint8_t rows = 0;
  std::uint8_t cols = 0;
  std::uint8_t hz = 0;

  RPC_RECORD(TofStreamResult, kOpen);
  static constexpr auto members() {
    constexpr auto d = Missing::defaulted;
    constexpr auto present = Written::when_present;
    return std::tuple{field("accepted", &TofStreamResult::accepted),
                      field("sensor", &TofStreamResult::sensor, d, present),
                      field("unavailable", &TofStreamResult::unavailable, d, present),
                      field("rows", &TofStreamResult::rows),
                      field("cols", &TofStreamResult::cols),
                      field("hz", &TofStreamResult::hz)};
  }
};

// The frame a tof.frame notification carries; nothing for any other method,
// for missing params, or for params that do not read as a frame.
std::optional<TofFrame> parse_tof_frame(const Request& request);

}  // namespace rpc

// Exactly two numbers: [register, id].
template <>
struct records::ValueReader<rpc::RosterSeat> {
  static records::Outcome read(const records::Node& node, rpc::RosterSeat& out);
};
