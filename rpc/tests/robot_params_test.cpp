/*
 * Pins down how the robot params records are read from JSON and written back: the exact refusal
 * texts, the defaults for members left out, the member order and the presence rules of the output.
 * The helpers from params_cases.hpp do the reading and writing, so each case is a params text
 * paired with a message, a record or an output text. Reading and writing are tested apart first,
 * and the last test then sends records through both, which catches a writer and a reader that
 * disagree.
 */
#include "params_cases.hpp"

#include <rpc/robot_params.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace rpc;
using rpc_test::expect_reads;
using rpc_test::refusal;
using rpc_test::written;

// Messages are compared word for word, so a change in the wording, or in the order in which
// problems are found, fails here.
TEST(RobotParamsRead, Refusals) {
  // refusal<R> is passed as a plain function pointer, which lets records of different types share
  // one list. The numeric cases sit at the edges: 4294967296 is one past a u32, 300 does not fit a
  // u8, and 40.0 is no integer even though its value is whole. A vector member needs exactly three
  // elements, and too few gives another text than too many. A sound tag written as a map must have
  // a single key whose value is null. Optional by absence does not mean null is accepted, as
  // overridden shows.
  rpc_test::expect_refusals({
      {refusal<MoveParams>, "absent", "invalid type: null, expected struct MoveParams"},
      {refusal<MoveParams>, "[0.2,0,0.5,1]", "invalid length 4, expected fewer elements in array"},
      {refusal<MoveParams>, R"({"speed":1})",
       "unknown field `speed`, expected one of `vx`, `vy`, `vyaw`"},
      {refusal<MoveParams>, R"({"vx":"fast"})", "invalid type: string \"fast\", expected f64"},
      // visited in name order: vx before vy
      {refusal<MoveParams>, R"({"vy":"a","vx":"b"})", "invalid type: string \"b\", expected f64"},
      {refusal<MoveParams>, R"({"vx":null})", "invalid type: null, expected f64"},
      {refusal<MoveParams>, "true", "invalid type: boolean `true`, expected struct MoveParams"},
      {refusal<MoveParams>, "5", "invalid type: integer `5`, expected struct MoveParams"},
      {refusal<MoveParams>, "\"x\"", "invalid type: string \"x\", expected struct MoveParams"},
      {refusal<EnableParams>, "{}", "missing field `on`"},
      {refusal<EnableParams>, "[]",
       "invalid length 0, expected struct EnableParams with 2 elements"},
      {refusal<EnableParams>, R"({"on":true,"x":1})",
       "unknown field `x`, expected `on` or `toggle`"},
      // a wrong member is reported before a missing one
      {refusal<EnableParams>, R"({"x":1})", "unknown field `x`, expected `on` or `toggle`"},
      {refusal<EnableParams>, R"({"toggle":1})", "invalid type: integer `1`, expected a boolean"},
      {refusal<HelloParams>, "{}", "missing field `api_version`"},
      {refusal<HelloParams>, "[]", "invalid length 0, expected struct HelloParams with 1 element"},
      {refusal<HelloParams>, R"({"api_version":40.0})",
       "invalid type: floating point `40.0`, expected u32"},
      {refusal<HelloParams>, R"({"api_version":-1})", "invalid value: integer `-1`, expected u32"},
      {refusal<HelloParams>, R"({"api_version":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {refusal<SubscribeParams>, "absent", "invalid type: null, expected struct SubscribeParams"},
      {refusal<SubscribeParams>, R"({"rate":5})", "unknown field `rate`, expected `hz`"},
      {refusal<SoundParams>, R"({"tag":3})", "invalid type: integer `3`, expected string or map"},
      {refusal<SoundParams>, R"({"tag":"moo"})",
       "unknown variant `moo`, expected one of `alarm`, `greet`, `inquire`, `peck`, `chirp`, "
       "`coo`, `wheee`"},
      {refusal<SoundParams>, R"({"tag":{"moo":null}})",
       "unknown variant `moo`, expected one of `alarm`, `greet`, `inquire`, `peck`, `chirp`, "
       "`coo`, `wheee`"},
      {refusal<SoundParams>, R"({"tag":{}})", "invalid value: map, expected map with a single key"},
      {refusal<SoundParams>, R"({"tag":{"coo":null,"peck":null}})",
       "invalid value: map, expected map with a single key"},
      {refusal<SoundParams>, R"({"tag":{"coo":1}})",
       "invalid type: integer `1`, expected unit"},
      {refusal<SoundParams>, R"({"hold":true})", "missing field `tag`"},
      {refusal<SoundParams>, R"({"hold":1,"tag":"peck"})",
       "invalid type: integer `1`, expected a boolean"},
      {refusal<RebootMotorsParams>, R"({"ids":[1,300]})",
       "invalid value: integer `300`, expected u8"},
      {refusal<RebootMotorsParams>, R"({"ids":5})",
       "invalid type: integer `5`, expected a sequence"},
      {refusal<SkillParams>, R"({"command":[0.1,0]})",
       "invalid length 2, expected an array of length 3"},
      {refusal<SkillParams>, R"({"command":[0,0,0,0]})",
       "invalid length 4, expected fewer elements in array"},
      {refusal<SkillParams>, R"({"unwind":"x"})",
       "invalid type: string \"x\", expected an array of length 3"},
      {refusal<SkillParams>, R"({"overridden":null})", "invalid type: null, expected a boolean"},
      {refusal<RawSubscribeParams>, R"({"rate":5})", "unknown field `rate`, there are no fields"},
      {refusal<RawSubscribeParams>, "[1,2]", "invalid length 2, expected fewer elements in array"},
      {refusal<RawSubscribeParams>, "\"x\"",
       "invalid type: string \"x\", expected struct RawSubscribeParams"},
      {refusal<DoParams>, R"({"skill":null})", "invalid type: null, expected a string"},
      {refusal<PadBindParams>, R"({"skill":"hop"})", "missing field `button`"},
      {refusal<ThereminParams>, "{}", "missing field `active`"},
      {refusal<SkillNameParams>, "[]",
       "invalid length 0, expected struct SkillNameParams with 1 element"},
      {refusal<LoadPolicyParams>, R"({"slot":1})", "invalid type: integer `1`, expected a string"},
      {refusal<PoseParams>, R"({"active":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {refusal<LookParams>, R"({"w":0})",
       "unknown field `w`, expected one of `x`, `y`, `z`, `neck_pitch`"},
      {refusal<MouthParams>, R"({"open":[]})", "invalid type: sequence, expected f64"},
      {refusal<HeadParams>, R"({"yaw":0})",
       "unknown field `yaw`, expected one of `neck_pitch`, `head_pitch`, `head_yaw`, `head_roll`"},
  });
}

TEST(RobotParamsRead, AcceptedValues) {
  // Numbers left out become 0, so an empty object is a complete move with no speed on any axis.
  expect_reads("{}", MoveParams{0, 0, 0});
  expect_reads(R"({"vx":0.2})", MoveParams{0.2, 0, 0});
  expect_reads("[0.2,0,0.5]", MoveParams{0.2, 0, 0.5});
  expect_reads(R"({"vx":1})", MoveParams{1.0, 0, 0});
  // A short array is fine when the elements left out have defaults; toggle becomes false here. The
  // needed member on comes first, which is why an empty array is refused above.
  expect_reads("[true]", EnableParams{true, false});
  expect_reads(R"({"toggle":true,"on":false})", EnableParams{false, true});
  // active starts out as true, so leaving it out does not switch the pose off; that takes an
  // explicit false.
  expect_reads("{}", PoseParams{0, 0, 0, true});
  expect_reads(R"({"active":false})", PoseParams{0, 0, 0, false});
  expect_reads(R"({"tag":"peck"})", SoundParams{SoundTag::peck, std::nullopt});
  // A tag may be a bare name or a map from the name to null, and both give the same enum value.
  expect_reads(R"({"tag":{"coo":null}})", SoundParams{SoundTag::coo, std::nullopt});
  expect_reads(R"({"tag":"wheee","hold":null})", SoundParams{SoundTag::wheee, std::nullopt});
  expect_reads(R"(["wheee",false])", SoundParams{SoundTag::wheee, false});
  // This record ignores members it does not know, unlike MoveParams or EnableParams, which name
  // them in a refusal.
  expect_reads(R"({"mode":"walk","extra":1})", SetModeParams{"walk"});
  expect_reads("{}", SetModeParams{""});
  expect_reads("{}", RebootMotorsParams{});
  // 0 and 255 are the two ends of the u8 range, and the refused 300 lies beyond it.
  expect_reads(R"({"ids":[0,255]})", RebootMotorsParams{{0, 255}});
  expect_reads(R"({"api_version":40})", HelloParams{40});
  // For an optional member such as skill, null reads the same as leaving it out; in DoParams the
  // member of that name refuses null.
  expect_reads(R"({"button":"a","skill":null})", PadBindParams{"a", std::nullopt});
  expect_reads("{}", SkillParams{});
  expect_reads("{}", SubscribeParams{});
  // A rate of 0 is kept as a value and stays distinct from an unset hz.
  expect_reads(R"({"hz":0})", SubscribeParams{0});
  expect_reads("{}", RawSubscribeParams{});
  // A record without members takes an empty array as well as an empty object, but any element is
  // already too many.
  expect_reads("[]", RawSubscribeParams{});
  expect_reads("{}", LoadPolicyParams{});
  // By position the first element is slot, although path comes first in the written text, where
  // members are sorted by name.
  expect_reads(R"(["a"])", LoadPolicyParams{"a", std::nullopt});
  // Built member by member because only three are given; the others must compare equal to their
  // initial state.
  SkillParams skill;
  skill.name = "hop";
  skill.command = std::array<double, 3>{0.1, 0, -1};
  skill.overridden = true;
  expect_reads(R"({"name":"hop","command":[0.1,0,-1],"overridden":true})", skill);
}

TEST(RobotParamsRead, SoundTagsInNumberOrder) {
  // Listed in the order of the enum's numbers, since the position is compared with the numeric
  // value below. A tag inserted anywhere but at the end would shift the later ones.
  const char* names[] = {"alarm", "greet", "inquire", "peck", "chirp", "coo", "wheee"};
  for (std::size_t i = 0; i < 7; ++i) {
    // Hands the reader a string node directly, so no JSON text is involved in this check.
    auto tag = records::read<SoundTag>(records::Node::of_string(names[i]));
    ASSERT_TRUE(tag) << names[i];
    EXPECT_EQ(static_cast<std::size_t>(*tag), i);
    // Going from tag to name must undo the reading, otherwise a written tag would come back as
    // another one.
    EXPECT_EQ(name(*tag), names[i]);
  }
}

TEST(RobotParamsWrite, MembersInNameOrderWithPresenceRules) {
  // Sets all the members that the expected text below lists, so this case shows the complete name
  // order, while a default SkillParams writes nothing but its name.
  SkillParams full;
  full.name = "hop";
  full.path = "/p";
  full.duration = 1.5;
  full.command = std::array<double, 3>{0.1, 0, 1e-7};
  full.unwind = std::array<double, 3>{0, 0, 0};
  full.unwind_s = 0.5;
  // An optional that is set to false is still written; what decides is whether it holds a value,
  // not which value it is.
  full.chain = false;
  full.action_scale = 0.25;
  // An integer assigned to a floating-point member, to show that it is written as 1.0 and not 1.
  full.gain_ratio = 1;
  full.overridden = true;
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // Presence differs from record to record: an unset hz, path or slot is written as null, an unset
  // skill or hold is left out, and plain members such as toggle appear even when false. JSON has
  // no NaN, so it is written as null, a text MoveParams would refuse on reading. HeadParams{1, 2,
  // 3, 4} fills neck_pitch, head_pitch, head_yaw and head_roll in that order, so the sorted output
  // shows 2, 4, 3, 1.
  const Case cases[] = {
      {written(SubscribeParams{}), R"({"hz":null})"},
      {written(SubscribeParams{5}), R"({"hz":5})"},
      {written(LoadPolicyParams{}), R"({"path":null,"slot":null})"},
      {written(PadBindParams{"a", std::nullopt}), R"({"button":"a"})"},
      {written(PadBindParams{"a", "hop"}), R"({"button":"a","skill":"hop"})"},
      {written(SkillParams{}), R"({"name":""})"},
      {written(full),
       R"({"action_scale":0.25,"chain":false,"command":[0.1,0.0,1e-7],"duration":1.5,)"
       R"("gain_ratio":1.0,"name":"hop","overridden":true,"path":"/p","unwind":[0.0,0.0,0.0],)"
       R"("unwind_s":0.5})"},
      {written(MoveParams{std::numeric_limits<double>::quiet_NaN(), 0.5, -1}),
       R"({"vx":null,"vy":0.5,"vyaw":-1.0})"},
      {written(PoseParams{}), R"({"active":true,"pitch":0.0,"roll":0.0,"z":0.0})"},
      {written(HeadParams{1, 2, 3, 4}),
       R"({"head_pitch":2.0,"head_roll":4.0,"head_yaw":3.0,"neck_pitch":1.0})"},
      {written(SoundParams{SoundTag::peck, std::nullopt}), R"({"tag":"peck"})"},
      {written(SoundParams{SoundTag::wheee, true}), R"({"hold":true,"tag":"wheee"})"},
      {written(RebootMotorsParams{{1, 2}}), R"({"ids":[1,2]})"},
      {written(EnableParams{true, false}), R"({"on":true,"toggle":false})"},
      {written(RawSubscribeParams{}), "{}"},
      {written(HelloParams{40}), R"({"api_version":40})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Records are compared with exact equality, so a number must be written with enough digits to give
// back the same double, for example 0.1 or 3e-9.
TEST(RobotParamsWrite, ReadsBackAsTheSameRecord) {
  // Only some members are set, so the test also shows that unset ones, which are missing from the
  // text, come back unset.
  SkillParams skill;
  skill.name = "spin";
  skill.unwind = std::array<double, 3>{-0.5, 2, 3};
  skill.gain_ratio = 0.1;
  rpc_test::expect_round_trip(HelloParams{40});
  // Goes out as {"hz":null}, so the reader has to turn that null back into an unset member.
  rpc_test::expect_round_trip(SubscribeParams{});
  rpc_test::expect_round_trip(EnableParams{true, true});
  rpc_test::expect_round_trip(MoveParams{0.1, -0.2, 3e-9});
  rpc_test::expect_round_trip(HeadParams{0.1, 0.2, 0.3, 0.4});
  rpc_test::expect_round_trip(LookParams{1, 2, 3, 4});
  rpc_test::expect_round_trip(PoseParams{0.1, 0, 0, false});
  rpc_test::expect_round_trip(MouthParams{0.5});
  // hold is set to false, which must survive as a set value and not come back as unset.
  rpc_test::expect_round_trip(SoundParams{SoundTag::chirp, false});
  rpc_test::expect_round_trip(ThereminParams{true});
  rpc_test::expect_round_trip(SetModeParams{"walk"});
  // path is unset and travels as null beside a slot that has a value, so both states of an
  // optional are covered in one record.
  rpc_test::expect_round_trip(LoadPolicyParams{"slot", std::nullopt});
  rpc_test::expect_round_trip(RebootMotorsParams{{3, 4}});
  rpc_test::expect_round_trip(DoParams{"wave"});
  rpc_test::expect_round_trip(PadBindParams{"x", "spin"});
  rpc_test::expect_round_trip(skill);
  rpc_test::expect_round_trip(SkillNameParams{"spin"});
}

}  // namespace
