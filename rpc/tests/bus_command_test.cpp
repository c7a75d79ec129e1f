/*
 * Checks how BusCommand is read from JSON params and written back, with tables of params paired
 * with an exact refusal text or an expected command. Most checks go through a parsed json::Value;
 * one test instead reads from a node tree and from raw text, where repeated members and positions
 * can be observed. Refusal messages are compared whole, so a change of wording, of field order or
 * of the action list shows up as a failure here.
 */
#include <rpc/bus_command.hpp>

#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using rpc::BusCommand;

// The refusal text of params given as JSON text, or "accepted".
std::string refusal(std::string_view params) {
  auto value = json::parse(params);
  EXPECT_TRUE(value) << params;
  // EXPECT_TRUE records a failure but carries on, so this return is what keeps the empty result
  // from being dereferenced below.
  if (!value) return "unparsable";
  auto command = BusCommand::read(*value);
  return command ? "accepted" : command.error().text;
}

// Returns a command even when parsing or reading failed, so a table loop can go on to its
// remaining cases. The failure has been recorded by then, so a default command that happens to
// equal the wanted one cannot hide it.
BusCommand read_ok(std::string_view params) {
  auto value = json::parse(params);
  EXPECT_TRUE(value) << params;
  auto command = BusCommand::read(value ? *value : json::Value());
  EXPECT_TRUE(command) << params << ": " << (command ? "" : command.error().text);
  return command ? *command : BusCommand{};
}

// The tail shared by the unknown-variant messages. The order of the names is part of the expected
// text, so adding, renaming or reordering an action means updating this string.
constexpr std::string_view kEightActions =
    "expected one of `relax`, `reboot`, `shutdown`, `move`, `center`, `capture`, "
    "`calibration-status`, `verify-imu`";

// Covers the object form and the array form, where the action comes first and the members follow
// by position. Lengths in the array messages do not count the action: `["move",5]` is length 1 and
// `["move",5,2048,1500,1]` is length 4. Action names must match exactly, so a capital letter or a
// trailing space makes an unknown variant.
TEST(BusCommandRead, Refusals) {
  struct Case {
    std::string_view params;
    // An owning string, because some expectations are joined with kEightActions at run time; a
    // view of such a temporary would dangle once the table is built.
    std::string want;
  };
  // Numbers are checked for kind before range: 1.0 is an invalid type for u8, while 256 and -1 are
  // invalid values. The direction cases 128 and -129 sit one step outside i8. Where two things are
  // wrong, name order picks the message: with both `id` and `position` given as text, `id` is
  // reported although `position` is written first, and `speed` is reported ahead of the missing
  // `id`.
  const Case cases[] = {
      // whole value
      {"null", "invalid type: null, expected internally tagged enum BusCommand"},
      {R"("Move")", "invalid type: string \"Move\", expected internally tagged enum BusCommand"},
      {"5", "invalid type: integer `5`, expected internally tagged enum BusCommand"},
      {"{}", "missing field `action`"},
      {R"({"id":1})", "missing field `action`"},
      {"[]", "missing field `action`"},
      {R"({"action":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"action":"Move"})", "unknown variant `Move`, " + std::string(kEightActions)},
      {R"({"action":"move "})", "unknown variant `move `, " + std::string(kEightActions)},
      {R"(["MOVE",1,2,3])", "unknown variant `MOVE`, " + std::string(kEightActions)},
      // variants without members
      {R"({"action":"reboot","id":1})", "unknown field `id`, there are no fields"},
      {R"({"action":"shutdown","now":true})", "unknown field `now`, there are no fields"},
      {R"(["reboot",1])", "invalid length 1, expected fewer elements in array"},
      // move
      {R"({"action":"move","id":3,"position":2048})", "missing field `duration_ms`"},
      {R"({"action":"move","duration_ms":1,"position":2048})", "missing field `id`"},
      {R"({"action":"move","id":256,"position":1,"duration_ms":1})",
       "invalid value: integer `256`, expected u8"},
      {R"({"action":"move","id":-1,"position":1,"duration_ms":1})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"action":"move","id":1.0,"position":1,"duration_ms":1})",
       "invalid type: floating point `1.0`, expected u8"},
      {R"({"action":"move","id":"1","position":1,"duration_ms":1})",
       "invalid type: string \"1\", expected u8"},
      {R"({"action":"move","id":null,"position":1,"duration_ms":1})",
       "invalid type: null, expected u8"},
      {R"({"action":"move","id":1,"position":70000,"duration_ms":1})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"action":"move","id":1,"position":true,"duration_ms":1})",
       "invalid type: boolean `true`, expected u16"},
      {R"({"action":"move","id":1,"position":1,"duration_ms":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"action":"move","id":1,"position":1,"duration_ms":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"action":"move","id":1,"position":1,"duration_ms":1,"speed":2})",
       "unknown field `speed`, expected one of `id`, `position`, `duration_ms`"},
      // params are visited in name order: a wrong member before a missing one,
      // the first wrong one in byte order
      {R"({"speed":2,"action":"move"})",
       "unknown field `speed`, expected one of `id`, `position`, `duration_ms`"},
      {R"({"position":"p","id":"i","action":"move"})", "invalid type: string \"i\", expected u8"},
      {R"({"zz":1,"id":"i","action":"move"})", "invalid type: string \"i\", expected u8"},
      {R"(["move",5])",
       "invalid length 1, expected struct variant BusCommand::Move with 3 elements"},
      {R"(["move",5,2048,1500,1])", "invalid length 4, expected fewer elements in array"},
      // center
      {R"({"action":"center","duration_ms":1})", "missing field `unassembled`"},
      {R"({"action":"center","unassembled":1,"duration_ms":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["center",true])",
       "invalid length 1, expected struct variant BusCommand::Center with 2 elements"},
      // capture
      {R"({"action":"capture","id":1,"angle_deg":"x","direction":1,"min_deg":0,"max_deg":1})",
       "invalid type: string \"x\", expected f64"},
      {R"({"action":"capture","id":1,"angle_deg":0,"direction":128,"min_deg":0,"max_deg":1})",
       "invalid value: integer `128`, expected i8"},
      {R"({"action":"capture","id":1,"angle_deg":0,"direction":-129,"min_deg":0,"max_deg":1})",
       "invalid value: integer `-129`, expected i8"},
      {R"({"action":"capture","id":1,"angle_deg":0,"direction":1,"min_deg":null,"max_deg":1})",
       "invalid type: null, expected f64"},
      {R"({"action":"capture","id":1,"angle_deg":0,"direction":1,"min_deg":0})",
       "missing field `max_deg`"},
      {R"(["capture",1])",
       "invalid length 1, expected struct variant BusCommand::Capture with 5 elements"},
      // verify-imu
      {R"({"action":"verify-imu"})", "missing field `confirmed`"},
      {R"({"action":"verify-imu","confirmed":true,"mount_wxyz":[1,0,0]})",
       "invalid length 3, expected an array of length 4"},
      {R"({"action":"verify-imu","confirmed":true,"mount_wxyz":[1,0,0,0,0]})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"action":"verify-imu","confirmed":true,"mount_wxyz":[1,0,0,"a"]})",
       "invalid type: string \"a\", expected f64"},
      {R"({"action":"verify-imu","confirmed":true,"mount_wxyz":"1,0,0,0"})",
       "invalid type: string \"1,0,0,0\", expected an array of length 4"},
      {R"(["verify-imu",true])",
       "invalid length 1, expected struct variant BusCommand::VerifyImu with 2 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.params), c.want) << c.params;
}

// The counterpart of the refusals, comparing complete commands so that a member landing in the
// wrong field is noticed. `relax` and `calibration-status` tolerate extra members, unlike `reboot`
// and `shutdown` in the table above.
TEST(BusCommandRead, Accepted) {
  struct Case {
    std::string_view params;
    BusCommand want;
  };
  using C = BusCommand;
  // The move case with 255, 65535 and 18446744073709551615 holds the largest u8, u16 and u64,
  // which must pass unrounded. Whole numbers are accepted for f64 members, so 90 reads as 90.0.
  // Ranges are not compared with each other: a max_deg of -100 below a min_deg of -90.5 is
  // accepted. A `mount_wxyz` that is absent or null in the object form gives an empty optional,
  // but the array form needs its place filled.
  const Case cases[] = {
      {R"({"action":"relax"})", {C::Relax{}}},
      {R"({"action":"relax","id":1,"anything":[1]})", {C::Relax{}}},
      {R"(["relax",1,2,3])", {C::Relax{}}},
      {R"({"action":"reboot"})", {C::Reboot{}}},
      {R"(["shutdown"])", {C::Shutdown{}}},
      {R"({"action":"calibration-status","id":1})", {C::CalibrationStatus{}}},
      {R"({"id":3,"duration_ms":2000,"action":"move","position":2048})", {C::Move{3, 2048, 2000}}},
      {R"(["move",5,2048,1500])", {C::Move{5, 2048, 1500}}},
      {R"({"action":"move","id":255,"position":65535,"duration_ms":18446744073709551615})",
       {C::Move{255, 65535, 18446744073709551615ULL}}},
      // meaning is the commissioning service's to judge
      {R"({"action":"center","unassembled":false,"duration_ms":0})", {C::Center{false, 0}}},
      {R"(["center",true,100000])", {C::Center{true, 100000}}},
      {R"({"action":"capture","id":1,"angle_deg":90,"direction":-1,"min_deg":-90.5,"max_deg":-100})",
       {C::Capture{1, 90.0, -1, -90.5, -100.0}}},
      {R"({"action":"verify-imu","confirmed":true})", {C::VerifyImu{true, std::nullopt}}},
      {R"({"action":"verify-imu","confirmed":false,"mount_wxyz":null})",
       {C::VerifyImu{false, std::nullopt}}},
      {R"(["verify-imu",true,[0.5,-0.5,0,1]])",
       {C::VerifyImu{true, std::array<double, 4>{0.5, -0.5, 0, 1}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.params), c.want) << c.params;
}

TEST(BusCommandRead, TextKeepsRepeatsAndPositions) {
  // Reads from a node tree, which keeps both `action` members; if the second had replaced the
  // first, there would be no duplicate left to refuse.
  auto node = json::parse_node(R"({"action":"relax","action":"relax"})");
  ASSERT_TRUE(node);
  auto twice = records::read<BusCommand>(*node);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `action`");

  auto moved = json::read_text<BusCommand>(R"({"action":"move","id":1,"id":2})");
  ASSERT_FALSE(moved);
  // Reading from text adds the position to the message. Column 28 is the closing quote of the
  // second `id`, so the repeat is reported at the name, before its value.
  EXPECT_EQ(moved.error().text, "duplicate field `id` at line 1 column 28");
}

// Members are expected in name order, not in the order the command declares them: Move{3, 2048,
// 2000} is written with duration_ms, then id, then position. Whole f64 values keep a fraction, so
// -30 becomes -30.0, and an empty mount is written as null instead of being dropped.
TEST(BusCommandWrite, MembersInNameOrderAndReadBack) {
  using C = BusCommand;
  struct Case {
    BusCommand command;
    std::string_view want;
  };
  const Case cases[] = {
      {{C::Relax{}}, R"({"action":"relax"})"},
      {{C::Reboot{}}, R"({"action":"reboot"})"},
      {{C::Shutdown{}}, R"({"action":"shutdown"})"},
      {{C::Move{3, 2048, 2000}}, R"({"action":"move","duration_ms":2000,"id":3,"position":2048})"},
      {{C::Center{true, 2000}}, R"({"action":"center","duration_ms":2000,"unassembled":true})"},
      {{C::Capture{1, -30, -1, -90, 45}},
       R"({"action":"capture","angle_deg":-30.0,"direction":-1,"id":1,"max_deg":45.0,"min_deg":-90.0})"},
      {{C::CalibrationStatus{}}, R"({"action":"calibration-status"})"},
      {{C::VerifyImu{true, std::nullopt}},
       R"({"action":"verify-imu","confirmed":true,"mount_wxyz":null})"},
      {{C::VerifyImu{true, std::array<double, 4>{1, 0, 0, 0}}},
       R"({"action":"verify-imu","confirmed":true,"mount_wxyz":[1.0,0.0,0.0,0.0]})"},
  };
  for (const Case& c : cases) {
    json::Value value = rpc::to_value(c.command);
    EXPECT_EQ(json::to_string(value), c.want);
    // Reads the written value itself, not its text, so a failure here lies in the pairing of
    // to_value and read. The null mount case also relies on the reader taking null as an empty
    // optional.
    auto back = BusCommand::read(value);
    // ASSERT stops the test at a refused command, because the comparison after it dereferences the
    // result.
    ASSERT_TRUE(back) << c.want << ": " << back.error().text;
    EXPECT_EQ(*back, c.command) << c.want;
  }
}

}  // namespace
