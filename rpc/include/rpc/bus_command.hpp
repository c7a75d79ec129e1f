#pragma once
// One commissioning request, the params of `robot.busCommand`: an object
// tagged by "action" with the variant's members beside it, or an array whose
// first element is the action and whose other elements are the members in
// declared order.
//
// `BusCommand::read` refuses in the records reader's words, stopping at the
// first problem: "invalid type: ..., expected internally tagged enum
// BusCommand", "missing field `action`", "unknown variant `Move`, expected one
// of ...", "unknown field `id`, there are no fields", "missing field
// `duration_ms`", "invalid length 1, expected struct variant BusCommand::Move
// with 3 elements", "invalid value: integer `256`, expected u8". Integers are
// named u8, u16, u64 and i8. Meaning is not checked: a `Center` with
// `unassembled` false reads fine and is the commissioning service's to refuse.
// `relax` and `calibration-status` pass over anything beside the action.
//
// `to_value` gives the object the client sends: "action" and every member, in
// ascending name order; an absent `mount_wxyz` is written as null.
//
// Plain data; pure functions; any thread.
#include <json/value.hpp>
#include <records/reader.hpp>
#include <zorl/error.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace rpc {

struct BusCommand {
  struct Relax {
    bool operator==(const Relax&) const = default;
  };
  struct Reboot {
    bool operator==(const Reboot&) const = default;
  };
  struct Shutdown {
    bool operator==(const Shutdown&) const = default;
  };
  struct Move {
    std::uint8_t id = 0;
    std::uint16_t position = 0;  // encoder counts
    std::uint64_t duration_ms = 0;
    bool operator==(const Move&) const = default;
  };
  struct Center {
    bool unassembled = false;  // the operator's word that the servos are loose
    std::uint64_t duration_ms = 0;
    bool operator==(const Center&) const = default;
  };
  struct Capture {
    std::uint8_t id = 0;
    double angle_deg = 0;  // the known physical joint angle
    std::int8_t direction = 0;
    double min_deg = 0;
    double max_deg = 0;
    bool operator==(const Capture&) const = default;
  };
  struct CalibrationStatus {
    bool operator==(const CalibrationStatus&) const = default;
  };
  struct VerifyImu {
    bool confirmed = false;
    std::optional<std::array<double, 4>> mount_wxyz;  // sensor-to-trunk, w x y z
    bool operator==(const VerifyImu&) const = default;
  };

  // Variant number = index, in this order.
  using Variant =
      std::variant<Relax, Reboot, Shutdown, Move, Center, Capture, CalibrationStatus, VerifyImu>;

  Variant command;

  // "relax", "reboot", ... "verify-imu".
  std::string_view action() const;

  // The params of a call (null when the request had none). The refusal text
  // carries no position.
  static zorl::Result<BusCommand> read(const json::Value& params);

  bool operator==(const BusCommand&) const = default;
};

json::Value to_value(const BusCommand& command);

}  // namespace rpc

// The same reader over a node, for reading straight from text (positions and
// repeated members kept).
template <>
struct records::ValueReader<rpc::BusCommand> {
  static records::Outcome read(const records::Node& node, rpc::BusCommand& out);
};
