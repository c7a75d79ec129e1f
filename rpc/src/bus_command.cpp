/*
 * Turns the JSON of one bus command into the BusCommand variant and back. Reading looks up the
 * "action" member first, takes its position in kActions, and lets that index choose which members
 * are read from the same node. Writing goes the other way: the index of the held alternative gives
 * the action word, and a visitor adds that alternative's members. Both directions therefore lean
 * on one shared order of words, alternatives and case numbers.
 */
#include <rpc/bus_command.hpp>

#include <json/reader.hpp>

namespace rpc {

namespace {

// A word's position is both the index of its alternative in the command variant and its case
// number in the reader: "move" is word 3 and is read by case 3. Change the order in all three
// places together, or a command goes out under another one's action.
constexpr std::array<std::string_view, 8> kActions = {
    "relax", "reboot", "shutdown", "move", "center", "capture", "calibration-status", "verify-imu"};

constexpr std::string_view kTag = "action";

records::Shape variant_shape(std::string_view expecting) {
  return {.expecting = expecting, .tag = kTag};
}

// Stores the value only when its read succeeded, so a refused command leaves `out` as it was; the
// outcome is handed on either way.
template <class Variant>
records::Outcome keep(records::Outcome read, Variant value, BusCommand& out) {
  if (read) out.command = std::move(value);
  return read;
}

}  // namespace

std::string_view BusCommand::action() const {
  return kActions[command.index()];
}

zorl::Result<BusCommand> BusCommand::read(const json::Value& params) {
  return json::read_value<BusCommand>(params);
}

json::Value to_value(const BusCommand& command) {
  json::Object object{{"action", command.action()}};
  std::visit(
      [&object](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, BusCommand::Move>) {
          object.insert_or_assign("id", c.id);
          object.insert_or_assign("position", c.position);
          object.insert_or_assign("duration_ms", c.duration_ms);
        } else if constexpr (std::is_same_v<T, BusCommand::Center>) {
          object.insert_or_assign("unassembled", c.unassembled);
          object.insert_or_assign("duration_ms", c.duration_ms);
        } else if constexpr (std::is_same_v<T, BusCommand::Capture>) {
          object.insert_or_assign("id", c.id);
          object.insert_or_assign("angle_deg", c.angle_deg);
          object.insert_or_assign("direction", c.direction);
          object.insert_or_assign("min_deg", c.min_deg);
          object.insert_or_assign("max_deg", c.max_deg);
        } else if constexpr (std::is_same_v<T, BusCommand::VerifyImu>) {
          object.insert_or_assign("confirmed", c.confirmed);
          json::Value mount;
          // The key is written even without a mount; its value is then the default-constructed
          // json::Value.
          if (c.mount_wxyz) mount = json::Array(c.mount_wxyz->begin(), c.mount_wxyz->end());
          object.insert_or_assign("mount_wxyz", std::move(mount));
        }
      },
      command.command);
  return object;
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::BusCommand>::read(const records::Node& node,
                                                             rpc::BusCommand& out) {
  using rpc::BusCommand;
  auto which =
      records::read_tag(node, rpc::kTag, "internally tagged enum BusCommand", rpc::kActions);
  if (!which) return std::unexpected(std::move(which.error()));
  switch (*which) {
    case 0:
      // Unit variants pass over whatever stands beside the action.
      out.command = BusCommand::Relax{};
      return {};
    case 1:
      // Reboot has no members, yet its node still passes through read_record with an empty list,
      // so a refusal there reaches the caller. Relax and calibration-status succeed as soon as the
      // tag is known.
      return rpc::keep(
          records::read_record(node, rpc::variant_shape("struct variant BusCommand::Reboot"), {}),
          BusCommand::Reboot{}, out);
    case 2:
      return rpc::keep(
          records::read_record(node, rpc::variant_shape("struct variant BusCommand::Shutdown"), {}),
          BusCommand::Shutdown{}, out);
    case 3: {
      BusCommand::Move m;
      // The outcome gets a statement of its own because `m` is passed to keep by value: inside a
      // single call the order of arguments is unspecified, and `m` could be copied before the read
      // had filled it.
      auto r = records::read_record(
          node, rpc::variant_shape("struct variant BusCommand::Move"),
          {records::required("id", m.id), records::required("position", m.position),
           records::required("duration_ms", m.duration_ms)});
      return rpc::keep(std::move(r), m, out);
    }
    case 4: {
      BusCommand::Center c;
      auto r = records::read_record(node, rpc::variant_shape("struct variant BusCommand::Center"),
                                    {records::required("unassembled", c.unassembled),
                                     records::required("duration_ms", c.duration_ms)});
      return rpc::keep(std::move(r), c, out);
    }
    case 5: {
      BusCommand::Capture c;
      auto r = records::read_record(
          node, rpc::variant_shape("struct variant BusCommand::Capture"),
          {records::required("id", c.id), records::required("angle_deg", c.angle_deg),
           records::required("direction", c.direction), records::required("min_deg", c.min_deg),
           records::required("max_deg", c.max_deg)});
      return rpc::keep(std::move(r), c, out);
    }
    case 6:
      out.command = BusCommand::CalibrationStatus{};
      return {};
    default: {
      BusCommand::VerifyImu v;
      auto r =
          records::read_record(node, rpc::variant_shape("struct variant BusCommand::VerifyImu"),
                               {records::required("confirmed", v.confirmed),
                                records::optional("mount_wxyz", v.mount_wxyz).positional()});
      return rpc::keep(std::move(r), v, out);
    }
  }
}
