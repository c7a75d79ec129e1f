// An internally tagged enum shaped like the commissioning request.
#include <json/reader.hpp>
#include <records/reader.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <variant>

// Named, so that the tests compiled beside these in one unit keep their own
// records of the same names.
namespace tagged_enum {

// Relax and Reboot are both empty but read differently: Relax ignores whatever accompanies the
// tag, Reboot refuses it. They must be separate types for std::holds_alternative to tell them
// apart.
struct Relax {};
struct Reboot {};
// The member types set the accepted ranges: an id of 256 is refused as too large for u8.
struct Move {
  std::uint8_t id = 0;
  std::uint16_t position = 0;
  std::uint64_t duration_ms = 0;
};
struct Capture {
  std::uint8_t id = 0;
  double angle_deg = 0;
  std::int8_t direction = 0;
};
struct VerifyImu {
  bool confirmed = false;
  std::optional<std::array<double, 4>> mount_wxyz;
};
using Command = std::variant<Relax, Reboot, Move, Capture, VerifyImu>;

}  // namespace tagged_enum

template <>
struct records::ValueReader<tagged_enum::Command> {
  // Works in two steps: read_tag picks the variant, then read_record reads the same node again for
  // its members. The .tag setting names the member already dealt with, so that it is not refused
  // as an unknown field.
  static Outcome read(const Node& n, tagged_enum::Command& out) {
    // The case numbers below are indexes into this list. Moving a name, or adding one before the
    // end, means renumbering the cases.
    static constexpr std::string_view actions[] = {"relax", "reboot", "move", "capture",
                                                   "verify-imu"};
    auto which = read_tag(n, "action", "internally tagged enum Command", actions);
    if (!which) return std::unexpected(which.error());
    switch (*which) {
      case 0:
        // A unit variant passes over whatever stands beside its tag.
        out = tagged_enum::Relax{};
        return {};
      case 1:
        out = tagged_enum::Reboot{};
        return read_record(n, {.expecting = "struct variant Command::Reboot", .tag = "action"}, {});
      case 2: {
        tagged_enum::Move m;
        auto r = read_record(n, {.expecting = "struct variant Command::Move", .tag = "action"},
                             {required("id", m.id), required("position", m.position),
                              required("duration_ms", m.duration_ms)});
        // Assigned whether or not the read succeeded, so after a refusal out holds a partly filled
        // record; callers have to go by the returned outcome.
        out = m;
        return r;
      }
      case 3: {
        tagged_enum::Capture c;
        auto r = read_record(n, {.expecting = "struct variant Command::Capture", .tag = "action"},
                             {required("id", c.id), required("angle_deg", c.angle_deg),
                              required("direction", c.direction)});
        out = c;
        return r;
      }
      // Takes index 4, verify-imu. A sixth action would land here as well unless it got a case of
      // its own.
      default: {
        tagged_enum::VerifyImu v;
        auto r =
            read_record(n, {.expecting = "struct variant Command::VerifyImu", .tag = "action"},
                        {required("confirmed", v.confirmed), optional("mount_wxyz", v.mount_wxyz)});
        out = v;
        return r;
      }
    }
  }
};

namespace tagged_enum {
namespace {

zorl::Result<Command> command(const char* text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return json::read_value<Command>(*value);
}

TEST(ReadTag, RefusalTexts) {
  struct Case {
    const char* text;
    const char* want;
  };
  // In the array form the tag comes first and is left out of the length: ["move", 5] has length 1,
  // and ["move", 5, 1, 2, 3] has length 4 against three fields. Names must match in case, so
  // "Move" is unknown.
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected internally tagged enum Command"},
      {"{}", "missing field `action`"},
      {"[]", "missing field `action`"},
      {R"({"action": 5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"action": "Move"})",
       "unknown variant `Move`, expected one of `relax`, `reboot`, `move`, `capture`, "
       "`verify-imu`"},
      {R"({"action": "reboot", "id": 1})", "unknown field `id`, there are no fields"},
      {R"({"action": "move", "id": 3, "position": 2048})", "missing field `duration_ms`"},
      {R"({"action": "move", "id": 256, "position": 1, "duration_ms": 1})",
       "invalid value: integer `256`, expected u8"},
      {R"({"action": "move", "id": 1, "position": 1, "duration_ms": -1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"action": "move", "id": 1, "position": 1, "duration_ms": 1, "speed": 2})",
       "unknown field `speed`, expected one of `id`, `position`, `duration_ms`"},
      {R"({"action": "capture", "id": 1, "angle_deg": 9, "direction": -129})",
       "invalid value: integer `-129`, expected i8"},
      {R"(["move", 5])", "invalid length 1, expected struct variant Command::Move with 3 elements"},
      {R"(["move", 5, 1, 2, 3])", "invalid length 4, expected fewer elements in array"},
      {R"({"action": "verify-imu", "confirmed": true, "mount_wxyz": [1, 0, 0]})",
       "invalid length 3, expected an array of length 4"},
  };
  for (const Case& c : cases) {
    auto r = command(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text, c.want) << c.text;
  }
  // Read from a node with positions, where the repeated tag is still present. Even relax, which
  // ignores other members, refuses a second action; column 28 is the closing quote of that key.
  auto twice = json::parse_node(R"({"action": "relax", "action": "relax"})");
  ASSERT_TRUE(twice);
  auto r = records::read<Command>(*twice);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "duplicate field `action` at line 1 column 28");
}

TEST(ReadTag, AcceptedForms) {
  // The tag need not come first in a map; the capture case below has it last.
  auto relax = command(R"({"id": 1, "action": "relax"})");
  ASSERT_TRUE(relax);
  EXPECT_TRUE(std::holds_alternative<Relax>(*relax));

  // The pair shows the difference between the empty variants: relax passes over extra elements,
  // reboot does not.
  EXPECT_TRUE(std::holds_alternative<Relax>(*command(R"(["relax", 1, 2])")));
  EXPECT_FALSE(command(R"(["reboot", 1])"));

  // The elements after the tag fill id, position and duration_ms in the order the reader lists
  // them.
  auto move = command(R"(["move", 5, 2048, 1500])");
  ASSERT_TRUE(move) << move.error().text;
  EXPECT_EQ(std::get<Move>(*move).id, 5);
  EXPECT_EQ(std::get<Move>(*move).position, 2048);
  EXPECT_EQ(std::get<Move>(*move).duration_ms, 1500u);

  auto capture = command(R"({"direction": -1, "angle_deg": 90, "id": 4, "action": "capture"})");
  ASSERT_TRUE(capture);
  EXPECT_EQ(std::get<Capture>(*capture).angle_deg, 90.0);
  EXPECT_EQ(std::get<Capture>(*capture).direction, -1);

  // null leaves the optional member empty, just as leaving it out would.
  auto imu = command(R"({"action": "verify-imu", "confirmed": false, "mount_wxyz": null})");
  ASSERT_TRUE(imu);
  EXPECT_FALSE(std::get<VerifyImu>(*imu).mount_wxyz);
}

}  // namespace
}  // namespace tagged_enum
