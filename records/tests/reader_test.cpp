// The record reader over values already parsed (no positions) and over text
// (with positions), on records shaped like the protocol's params.
#include <json/reader.hpp>
#include <records/reader.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Move {
  double vx = 0, vy = 0, vyaw = 0;
};
struct Enable {
  bool on = false;
  bool toggle = false;
};
// active starts as true, unlike the other flags here, so a test can tell a member left at its
// default from one that was read as false.
struct Pose {
  double z = 0, roll = 0, pitch = 0;
  bool active = true;
};
// The order must match the names array in the reader below: read_variant is given only those names
// and the enum to set, so position is what ties the two together.
enum class Tag { alarm, greet, inquire, peck, chirp, coo, wheee };
struct Sound {
  Tag tag = Tag::alarm;
  // Stays empty both when the member is absent and when it is null.
  std::optional<bool> hold;
};
struct SetMode {
  std::string mode;
};
struct Reboot {
  std::vector<std::uint8_t> ids;
};
struct Hello {
  std::uint32_t api_version = 0;
};
struct Skill {
  std::string name;
  std::optional<std::array<double, 3>> command;
  bool overridden = false;
};
struct NoFields {};
// One member for each number type whose limits the tests probe: a float filled from wider numbers,
// and both 64-bit integers at their ends.
struct Narrow {
  float f = 0;
  std::int64_t i = 0;
  std::uint64_t u = 0;
};

}  // namespace

// A specialization has to stand in a namespace that encloses records, which an unnamed one does
// not; hence the unnamed namespace closes above and opens again after the readers.
template <>
struct records::ValueReader<Move> {
  // The order of the fields is part of the format. An array fills them by position, so [0.2, 0,
  // 0.5] sets vx, vy and vyaw, and refusals list the names in the same order.
  static Outcome read(const Node& n, Move& o) {
    return read_record(n, {.expecting = "struct MoveParams"},
                       {optional("vx", o.vx), optional("vy", o.vy), optional("vyaw", o.vyaw)});
  }
};
template <>
struct records::ValueReader<Enable> {
  static Outcome read(const Node& n, Enable& o) {
    // Since on is required, {} and [] are both refused, while [true] is enough: toggle then keeps
    // its default.
    return read_record(n, {.expecting = "struct EnableParams"},
                       {required("on", o.on), optional("toggle", o.toggle)});
  }
};
template <>
struct records::ValueReader<Pose> {
  static Outcome read(const Node& n, Pose& o) {
    return read_record(n, {.expecting = "struct PoseParams"},
                       {optional("z", o.z), optional("roll", o.roll), optional("pitch", o.pitch),
                        optional("active", o.active)});
  }
};
template <>
struct records::ValueReader<Tag> {
  static Outcome read(const Node& n, Tag& o) {
    static constexpr std::string_view names[] = {"alarm", "greet", "inquire", "peck",
                                                 "chirp", "coo",   "wheee"};
    return read_variant(n, o, names);
  }
};
template <>
struct records::ValueReader<Sound> {
  static Outcome read(const Node& n, Sound& o) {
    return read_record(n, {.expecting = "struct SoundParams"},
                       {required("tag", o.tag), optional("hold", o.hold)});
  }
};
template <>
struct records::ValueReader<SetMode> {
  static Outcome read(const Node& n, SetMode& o) {
    // Unknown::skip lets members with other names pass; the readers that leave the setting out
    // refuse them.
    return read_record(n, {.expecting = "struct SetModeParams", .unknown = Unknown::skip},
                       {optional("mode", o.mode)});
  }
};
template <>
struct records::ValueReader<Reboot> {
  static Outcome read(const Node& n, Reboot& o) {
    return read_record(n, {.expecting = "struct RebootMotorsParams"}, {optional("ids", o.ids)});
  }
};
template <>
struct records::ValueReader<Hello> {
  static Outcome read(const Node& n, Hello& o) {
    return read_record(n, {.expecting = "struct HelloParams"},
                       {required("api_version", o.api_version)});
  }
};
template <>
struct records::ValueReader<Skill> {
  static Outcome read(const Node& n, Skill& o) {
    return read_record(n, {.expecting = "struct SkillParams"},
                       {optional("name", o.name), optional("command", o.command),
                        optional("overridden", o.overridden)});
  }
};
template <>
struct records::ValueReader<NoFields> {
  // The record has nothing to fill, so the parameter is unnamed and the field list empty. Both {}
  // and [] read, and one member or element is already too many.
  static Outcome read(const Node& n, NoFields&) {
    return read_record(n, {.expecting = "struct RawSubscribeParams"}, {});
  }
};

template <>
struct records::ValueReader<Narrow> {
  static Outcome read(const Node& n, Narrow& o) {
    return read_record(n, {.expecting = "struct Narrow"},
                       {optional("f", o.f), optional("i", o.i), optional("u", o.u)});
  }
};

namespace {

// Goes through a parsed value that carries no positions, so refusals from here lack the "at line"
// part. A parse error is handed on unchanged.
template <class T>
zorl::Result<T> from_params(const char* text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return json::read_value<T>(*value);
}

// Gives "(read)" when the text was accepted, so a case that should have been refused shows up as a
// plain mismatch and error() is not touched on a success.
template <class T>
std::string refusal(const char* text) {
  auto r = from_params<T>(text);
  return r ? std::string("(read)") : r.error().text;
}

TEST(ReadRecord, RefusalTexts) {
  struct Case {
    // Holds the finished text rather than the input, because the cases read into different types
    // and refusal<T> has to be chosen in each row.
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {refusal<Move>("[0.2, 0, 0.5, 1]"), "invalid length 4, expected fewer elements in array"},
      {refusal<Move>(R"({"vx": "fast"})"), "invalid type: string \"fast\", expected f64"},
      {refusal<Move>(R"({"speed": 1})"),
       "unknown field `speed`, expected one of `vx`, `vy`, `vyaw`"},
      {refusal<Move>("null"), "invalid type: null, expected struct MoveParams"},
      {refusal<Move>("\"x\""), "invalid type: string \"x\", expected struct MoveParams"},
      {refusal<Move>(R"({"vx": null})"), "invalid type: null, expected f64"},
      // The first wrong member in name order is the one refused.
      {refusal<Move>(R"({"vy": "a", "vx": "b"})"), "invalid type: string \"b\", expected f64"},
      {refusal<Enable>("{}"), "missing field `on`"},
      {refusal<Enable>("[]"), "invalid length 0, expected struct EnableParams with 2 elements"},
      {refusal<Enable>(R"({"on": true, "x": 1})"), "unknown field `x`, expected `on` or `toggle`"},
      {refusal<Enable>(R"({"on": 1})"), "invalid type: integer `1`, expected a boolean"},
      // A wrong member is reported before a missing one.
      {refusal<Enable>(R"({"toggle": 2})"), "invalid type: integer `2`, expected a boolean"},
      {refusal<Hello>("[]"), "invalid length 0, expected struct HelloParams with 1 element"},
      {refusal<Hello>(R"({"api_version": 40.0})"),
       "invalid type: floating point `40.0`, expected u32"},
      {refusal<Hello>(R"({"api_version": -1})"), "invalid value: integer `-1`, expected u32"},
      {refusal<Hello>(R"({"api_version": 4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {refusal<Hello>(R"({"api_version": "40"})"), "invalid type: string \"40\", expected u32"},
      {refusal<Sound>(R"({"tag": 3})"), "invalid type: integer `3`, expected string or map"},
      {refusal<Sound>(R"({"tag": "hoot"})"),
       "unknown variant `hoot`, expected one of `alarm`, `greet`, `inquire`, `peck`, `chirp`, "
       "`coo`, `wheee`"},
      {refusal<Sound>(R"({"tag": {"coo": 1}})"),
       "invalid type: integer `1`, expected unit"},
      {refusal<Sound>(R"({"tag": {}})"), "invalid value: map, expected map with a single key"},
      {refusal<Sound>(R"({"tag": {"coo": null, "peck": null}})"),
       "invalid value: map, expected map with a single key"},
      {refusal<Sound>(R"({"hold": true})"), "missing field `tag`"},
      {refusal<Reboot>(R"({"ids": [1, 300]})"), "invalid value: integer `300`, expected u8"},
      {refusal<Reboot>(R"({"ids": 1})"), "invalid type: integer `1`, expected a sequence"},
      {refusal<Skill>(R"({"command": [0.1, 0]})"),
       "invalid length 2, expected an array of length 3"},
      {refusal<Skill>(R"({"command": [0.1, 0, 1, 2]})"),
       "invalid length 4, expected fewer elements in array"},
      {refusal<Skill>(R"({"command": "x"})"),
       "invalid type: string \"x\", expected an array of length 3"},
      {refusal<NoFields>(R"({"rate": 5})"), "unknown field `rate`, there are no fields"},
      {refusal<NoFields>("[1]"), "invalid length 1, expected fewer elements in array"},
      {refusal<Narrow>(R"({"i": 9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {refusal<Narrow>(R"({"u": -1})"), "invalid value: integer `-1`, expected u64"},
      {refusal<Narrow>(R"({"f": true})"), "invalid type: boolean `true`, expected f32"},
      {refusal<NoFields>("5"), "invalid type: integer `5`, expected struct RawSubscribeParams"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ReadRecord, ObjectAndArrayFormsWithDefaults) {
  auto m = from_params<Move>(R"({"vx": 0.2})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vx, 0.2);
  EXPECT_EQ(m->vy, 0.0);
  m = from_params<Move>("[0.2, 0, 0.5]");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vyaw, 0.5);
  // An integer is accepted for a floating member; the reverse, 40.0 for a u32, is refused in the
  // table above.
  m = from_params<Move>(R"({"vx": 1})");
  EXPECT_EQ(m->vx, 1.0);

  auto e = from_params<Enable>("[true]");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->on);
  EXPECT_FALSE(e->toggle);

  auto p = from_params<Pose>("{}");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->active);
  // Reading false shows that the true above came from the default.
  EXPECT_FALSE(from_params<Pose>(R"({"active": false})")->active);

  auto s = from_params<Sound>(R"({"tag": "peck"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tag, Tag::peck);
  EXPECT_FALSE(s->hold);
  // A variant without content may also be written as a map with one key whose value is null.
  EXPECT_EQ(from_params<Sound>(R"({"tag": {"coo": null}})")->tag, Tag::coo);
  EXPECT_EQ(from_params<Sound>(R"({"tag": "wheee", "hold": null})")->hold, std::nullopt);

  // The skipped member holds a nested map and sequence, so skipping has to cope with whole values
  // and not just scalars.
  auto mode = from_params<SetMode>(R"({"mode": "walk", "extra": {"deep": [1]}})");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->mode, "walk");
  EXPECT_EQ(from_params<SetMode>("{}")->mode, "");

  EXPECT_TRUE(from_params<Reboot>("{}")->ids.empty());
  // 255 is the largest u8; the refusal table has 300 for the other side.
  EXPECT_EQ(from_params<Reboot>(R"({"ids": [1, 255]})")->ids, (std::vector<std::uint8_t>{1, 255}));
  EXPECT_EQ(from_params<Hello>(R"({"api_version": 40})")->api_version, 40u);

  auto skill = from_params<Skill>(R"({"command": [0.1, 0, -1]})");
  ASSERT_TRUE(skill);
  EXPECT_EQ(*skill->command, (std::array<double, 3>{0.1, 0, -1}));
  // 1e300 is beyond the range of a float and is read as infinity, not refused. The two integers
  // sit exactly on their limits, and the refusal table goes one past the upper limit of i and one
  // below zero for u.
  auto wide =
      from_params<Narrow>(R"({"f": 1e300, "i": -9223372036854775808, "u": 18446744073709551615})");
  ASSERT_TRUE(wide);
  EXPECT_TRUE(std::isinf(wide->f));
  EXPECT_EQ(wide->i, INT64_MIN);
  EXPECT_EQ(wide->u, UINT64_MAX);
  EXPECT_TRUE(from_params<NoFields>("{}"));
  EXPECT_TRUE(from_params<NoFields>("[]"));
}

// Has no ValueReader of its own: the test calls read_record on it directly, and the two members
// are read by the readers for Move and Enable.
struct Sections {
  Move detector;
  Enable head;
};

TEST(ReadRecord, AliasesReadTheSameMember) {
  // Folds both outcomes into one string, so that a success and a refusal can be checked in the
  // same way.
  auto read = [](const char* text) -> std::string {
    auto node = json::parse_node(text);
    if (!node) return node.error().text;
    Sections out;
    // Outside a ValueReader specialization the names of records are not in scope, so they are
    // written out in full here.
    auto r = records::read_record(
        *node, {.expecting = "struct Params"},
        {records::optional("zorl_detector", out.detector).also("detect"),
         records::optional("pad_imu_head_control", out.head).also("imu_head")});
    // A Refusal adds its position only through text(); the parse error above carries its wording
    // in a plain member.
    if (!r) return r.error().text();
    return "vx=" + std::to_string(out.detector.vx) + " on=" + std::to_string(out.head.on);
  };
  // std::to_string prints a double with six decimals and a bool as 0 or 1.
  EXPECT_EQ(read(R"({"detect": {"vx": 2}, "imu_head": {"on": true}})"), "vx=2.000000 on=1");
  EXPECT_EQ(read(R"({"zorl_detector": {"vx": 3}})"), "vx=3.000000 on=0");
  // An alias and its main name count as one field, so using both is a repeat even though the keys
  // differ. Column 30 is the closing quote of the second key.
  EXPECT_EQ(read(R"({"detect": {}, "zorl_detector": {}})"),
            "duplicate field `zorl_detector` at line 1 column 30");
  // Each alias is listed just before its main name.
  EXPECT_EQ(read(R"({"lights": {}})"),
            "unknown field `lights`, expected one of `detect`, `zorl_detector`, `imu_head`, "
            "`pad_imu_head_control` at line 1 column 9");
}

TEST(ReadValue, MapsTakeAnyNames) {
  using Steps = std::map<std::string, std::uint32_t>;
  // In a map a repeated name is no error and the last value wins, so "2" ends as 6; a record read
  // from text refuses a repeat.
  auto steps = json::read_text<Steps>(R"({"2": 5, "1": 4, "2": 6})");
  ASSERT_TRUE(steps);
  EXPECT_EQ(*steps, (Steps{{"1", 4}, {"2", 6}}));
  // The column of a start counts the characters before it, hence 0 for a sequence that opens the
  // text.
  EXPECT_EQ(json::read_text<Steps>("[]").error().text,
            "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(json::read_text<Steps>(R"({"1": -4})").error().text,
            "invalid value: integer `-4`, expected u32 at line 1 column 8");
}

TEST(ReadRecord, SkippedMembersAreShown) {
  std::vector<std::string> skipped;
  SetMode out;
  // parse_node keeps the members in text order, which is why zeta is expected before alpha below.
  auto node = json::parse_node(R"({"zeta": 1, "mode": "walk", "alpha": [2]})");
  ASSERT_TRUE(node);
  auto r = records::read_record(
      *node,
      {.expecting = "struct SetModeParams",
       .unknown = records::Unknown::skip,
       .on_skipped = [&](const records::Member& m) { skipped.push_back(m.key); }},
      {records::optional("mode", out.mode)});
  ASSERT_TRUE(r);
  EXPECT_EQ(skipped, (std::vector<std::string>{"zeta", "alpha"}));
}

// Reading from text meets members as they are written, so the wrong vy is refused before vx. The
// same input read through from_params is refused for vx, the first in name order.
TEST(ReadRecord, TextFormVisitsInTextOrderRefusesRepeatsAndPlacesRefusals) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"({"vy": "a", "vx": "b"})", "invalid type: string \"a\", expected f64 at line 1 column 10"},
      {R"({"vx": 1, "vx": 2})", "duplicate field `vx` at line 1 column 14"},
      {R"({"vx": 1, "speed": 2})",
       "unknown field `speed`, expected one of `vx`, `vy`, `vyaw` at line 1 column 17"},
      {R"({"vx": [1]})", "invalid type: sequence, expected f64 at line 1 column 7"},
      {"{\n  \"vx\": true\n}", "invalid type: boolean `true`, expected f64 at line 2 column 12"},
      {"[1, 2, 3, 4]", "invalid length 4, expected fewer elements in array at line 1 column 12"},
      {"[1, 2, 3] x", "trailing characters at line 1 column 11"},
  };
  for (const Case& c : cases) {
    auto r = json::read_text<Move>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text, c.want) << c.text;
  }
  // A field is known to be missing only once the record ends, so the position is that of the
  // closing brace, column 16.
  auto missing = json::read_text<Enable>(R"({"toggle": true})");
  EXPECT_EQ(missing.error().text, "missing field `on` at line 1 column 16");
}

}  // namespace
