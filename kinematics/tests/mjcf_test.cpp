// Reading robot descriptions: failure values, defaults and orders.
#include <gtest/gtest.h>

#include <string>

#include "kinematics/model.hpp"

namespace kinematics {
namespace {

// A document whose root body holds `inside`.
std::string with_root(std::string_view inside, std::string_view root_attrs = R"(pos="0 0 0.1")") {
  // The root is body 0, so the first body in `inside` becomes body 1. `root_attrs` replaces the
  // default position as a whole, and an empty string leaves the root without one.
  return std::string("<mujoco><worldbody><body name=\"trunk_base\" ") + std::string(root_attrs) +
         ">" + std::string(inside) + "</body></worldbody></mujoco>";
}

MjcfError error_of(std::string_view text) {
  // Text that parses by mistake is recorded as a failure, and a default error is returned so that
  // the caller can carry on without reading an error that does not exist.
  auto parsed = Model::from_mjcf(text);
  EXPECT_FALSE(parsed.has_value()) << text;
  return parsed ? MjcfError{} : parsed.error();
}

// Each fault must come back with its exact fields: for a vector the element, the attribute, the
// wanted count and the count found, for a number the offending token.
TEST(MjcfParse, ReportsTheFirstFaultAsAValue) {
  using E = MjcfError;
  struct Case {
    std::string name;
    std::string text;
    MjcfError expected;
  };
  // Where a text has two faults, the order of reading decides: pos before quat, and the leftmost
  // bad token within a list. An unnamed body is reported through its parent's index in depth-first
  // order: with trunk_base 0, a 1, b 2 and c 3, the nameless body inside c is a "child of body
  // index 3". The worldbody must be a direct child of the document element and trunk_base a direct
  // child of the worldbody, so nesting either one deeper counts as missing.
  const Case cases[] = {
      {"body pos of two numbers",
       with_root(R"(<body name="a" pos="1 2"/>)"),
       {E::BadVector{"body", "pos", 3, 2}}},
      {"joint axis with a letter",
       with_root(R"(<body name="a"><joint name="j" axis="0 0 x"/></body>)"),
       {E::BadFloat{"joint", "axis", "x"}}},
      {"range of one number",
       with_root(R"(<body name="a"><joint name="j" range="1"/></body>)"),
       {E::BadVector{"joint", "range", 2, 1}}},
      {"quat of five numbers",
       with_root(R"(<body name="a" quat="1 0 0 0 0"/>)"),
       {E::BadVector{"body", "quat", 4, 5}}},
      {"site pos with a bad token",
       with_root(R"(<site name="s" pos="0 1..2 0"/>)"),
       {E::BadFloat{"site", "pos", "1..2"}}},
      {"bad pos is reported before bad quat",
       with_root(R"(<body name="a" pos="0 0" quat="q 0 0 0"/>)"),
       {E::BadVector{"body", "pos", 3, 2}}},
      {"first bad token of a list",
       with_root(R"(<body name="a" pos="0 y x"/>)"),
       {E::BadFloat{"body", "pos", "y"}}},
      {"bad root pos", with_root("", R"(pos="0 0")"), {E::BadVector{"body", "pos", 3, 2}}},
      {"unnamed child of the root",
       with_root(R"(<body pos="0 0 0"/>)"),
       {E::UnnamedBody{"child of body index 0"}}},
      {"unnamed grandchild",
       with_root(R"(<body name="a"/><body name="b"><body name="c"><body/></body></body>)"),
       {E::UnnamedBody{"child of body index 3"}}},
      {"no worldbody", "<mujoco><body name=\"trunk_base\"/></mujoco>", {E::NoWorldbody{}}},
      {"nested worldbody",
       "<mujoco><default><worldbody><body name=\"trunk_base\"/></worldbody></default></mujoco>",
       {E::NoWorldbody{}}},
      {"no trunk_base",
       "<mujoco><worldbody><body name=\"torso\"/></worldbody></mujoco>",
       {E::NoTrunkBase{}}},
      {"nested trunk_base",
       "<mujoco><worldbody><body name=\"x\"><body name=\"trunk_base\"/></body></worldbody>"
       "</mujoco>",
       {E::NoTrunkBase{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.text), c.expected);
  }
}

TEST(MjcfParse, RejectsTextsTheXmlReaderRejects) {
  // Empty text, blanks alone, a wrong closing tag and plain words all fail before any body is
  // looked for.
  for (const std::string_view text : {"", "   ", "<mujoco><worldbody></mujoco>", "not xml"}) {
    SCOPED_TRACE(text);
    const MjcfError e = error_of(text);
    // Just the kind is compared; the message inside it is left open.
    EXPECT_TRUE(std::holds_alternative<MjcfError::Xml>(e.kind)) << e;
  }
}

TEST(MjcfParse, DebugFormNamesTheCaseAndItsFields) {
  using E = MjcfError;
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ((E{E::BadVector{"body", "pos", 3, 2}}.debug()),
            R"(BadVector { tag: "body", attr: "pos", expected: 3, got: 2 })");
  EXPECT_EQ((E{E::BadFloat{"joint", "axis", "x"}}.debug()),
            R"(BadFloat { tag: "joint", attr: "axis", value: "x" })");
  EXPECT_EQ((E{E::UnnamedBody{"child of body index 0"}}.debug()),
            R"(UnnamedBody("child of body index 0"))");
  EXPECT_EQ((E{E::NoWorldbody{}}.debug()), "NoWorldbody");
  EXPECT_EQ((E{E::NoTrunkBase{}}.debug()), "NoTrunkBase");
  // Quotes within a message are escaped, so the printed form stays one quoted string.
  EXPECT_EQ((E{E::Xml{R"(say "no")"}}.debug()), R"(Xml("say \"no\""))");
}

TEST(MjcfParse, ReadsNumbersInEveryWrittenForm) {
  struct Case {
    std::string pos;
    Vec3 expected;
  };
  // Numbers may be parted by any mix of spaces, tabs and line breaks, with more at either end, and
  // may have a leading plus, a capital E or no digit on one side of the point. The last literal is
  // split before the 3 because a hex escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"1 2 3", {1, 2, 3}},
      {"  -1.5e-2\t+2E1\n.5  ", {-0.015, 20, 0.5}},
      {"1.\xC2\xA0-0\xE2\x80\x83"
       "3",
       {1, -0.0, 3}},  // no-break and em spaces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    auto m = Model::from_mjcf(with_root("<body name=\"a\" pos=\"" + c.pos + "\"/>"));
    ASSERT_TRUE(m.has_value()) << m.error();
    // Index 1 is the body `a`, right after the root.
    EXPECT_EQ(m->body_transforms()[1].position, c.expected);
  }
  // A token must be a plain decimal number from its first character to its last. strtod would take
  // 0x10 and nan(1) whole and read a leading 1 from "1e" and "1,5", so these cases rule out a
  // reader that stops at the first character it cannot use. The comma does not separate numbers
  // either: "1,5" is reported as one token.
  for (const std::string_view token : {"+-1", "1e", "0x10", "1,5", "--1", "nan(1)"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(error_of(with_root("<body name=\"a\" pos=\"0 0 " + std::string(token) + "\"/>")),
              (MjcfError{MjcfError::BadFloat{"body", "pos", std::string(token)}}));
  }
}

TEST(MjcfParse, DegenerateAxesAndQuaternionsFallBackToDefaults) {
  auto m = Model::from_mjcf(
      with_root(R"(<body name="a" quat="0 0 0 0"><joint name="j" axis="0 0 0"/></body>)"
                R"(<body name="b" quat="2 0 0 0"><joint name="k" axis="3 0 4"/></body>)"
                R"(<body name="c"><joint/></body>)"));
  ASSERT_TRUE(m.has_value()) << m.error();
  // Transforms and body joints are indexed by body, so 1, 2 and 3 are a, b and c, while names and
  // ranges are indexed by joint, so c's joint is number 2. A quaternion or axis of length zero
  // cannot be normalised and is replaced by the default. Others are divided by their length: the
  // axis 3 0 4 has length 5 and becomes 0.6 0 0.8.
  EXPECT_EQ(m->body_transforms()[1].rotation, Quat{});
  EXPECT_EQ(m->body_joints()[1].axis, (Vec3{0, 0, 1}));
  EXPECT_EQ(m->body_transforms()[2].rotation, (Quat{1, 0, 0, 0}));
  EXPECT_NEAR(m->body_joints()[2].axis.x, 0.6, 1e-15);
  EXPECT_NEAR(m->body_joints()[2].axis.z, 0.8, 1e-15);
  // A joint without attributes: empty name, z axis, no range.
  EXPECT_EQ(m->joint_names()[2], "");
  EXPECT_EQ(m->body_joints()[3].axis, (Vec3{0, 0, 1}));
  EXPECT_FALSE(m->joint_ranges()[2].has_value());
}

TEST(MjcfParse, NumbersBodiesDepthFirstAndSitesAsTheyAreMet) {
  // Sites of a body come before those of its children, whatever the text order.
  auto m = Model::from_mjcf(with_root(
      R"(<body name="a"><body name="a1"><site name="s_a1"/><joint name="j_a1"/></body>)"
      R"(<site name="s_a"/><site pos="1 1 1"/><site name="s_a_2"/></body>)"
      R"(<site name="s_root"/><body name="b"><joint name="j_b"/><joint name="ignored"/></body>)"));
  ASSERT_TRUE(m.has_value()) << m.error();
  // Depth first means that a1 is numbered before b, although b is a child of the root, so a
  // parent's index is lower than its child's.
  EXPECT_EQ(m->body_names(), (std::vector<std::string>{"trunk_base", "a", "a1", "b"}));
  EXPECT_EQ(m->body_parents(), (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 1, 0}));
  // A body keeps its first joint; the second one on b gets no index.
  EXPECT_EQ(m->joint_names(), (std::vector<std::string>{"j_a1", "j_b"}));
  // The joint belongs to a1, and its parent a stays without one.
  EXPECT_FALSE(m->body_joints()[1].present);
  EXPECT_EQ(m->body_joints()[2].joint, 0u);
  EXPECT_EQ(m->body_joints()[3].joint, 1u);
  // The site without a name is left out and uses up no index.
  EXPECT_EQ(m->site_names(), (std::vector<std::string>{"s_root", "s_a", "s_a_2", "s_a1"}));
  EXPECT_EQ(m->site_chains()[3].size(), 3u);  // a, a1, the site
}

TEST(MjcfParse, IgnoresWhatTheRootSaysBesideItsHeight) {
  const std::string plain = with_root(R"(<body name="a" pos="0 1 0"/><site name="s"/>)");
  // The second text gives the root joints, a sideways offset and a rotation. None of them may show
  // in the result; only the z of the position is kept, as the trunk height.
  const std::string decorated = with_root(
      R"(<joint name="root_hinge"/><freejoint name="f"/><body name="a" pos="0 1 0"/><site name="s"/>)",
      R"(pos="5 -7 0.1" quat="0 1 0 0")");
  auto a = Model::from_mjcf(plain);
  auto b = Model::from_mjcf(decorated);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->num_joints(), 0u);
  EXPECT_DOUBLE_EQ(b->trunk_height_m(), 0.1);
  EXPECT_EQ(a->body_transforms(), b->body_transforms());
  // Neither model has a joint, so the list of angles is empty. Equal poses show that site poses
  // are relative to the trunk and not to the world.
  const std::vector<double> none;
  EXPECT_EQ(a->site_pose(0, none), b->site_pose(0, none));

  auto no_pos =
      Model::from_mjcf("<mujoco><worldbody><body name=\"trunk_base\"/></worldbody></mujoco>");
  ASSERT_TRUE(no_pos);
  // A root without a position gets height zero, not an error.
  EXPECT_EQ(no_pos->trunk_height_m(), 0.0);
}

TEST(MjcfParse, TakesTheFirstTrunkBaseAndIgnoresOtherWorldBodies) {
  // The document element may have another name than mujoco. The body x inside floor is not
  // numbered, and the height of 1 rather than 2 shows that the first trunk_base was taken.
  auto m = Model::from_mjcf(
      "<scene><worldbody><body name=\"floor\"><body name=\"x\"/></body>"
      "<body name=\"trunk_base\" pos=\"0 0 1\"/><body name=\"trunk_base\" pos=\"0 0 2\"/>"
      "</worldbody><worldbody/></scene>");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->body_names(), std::vector<std::string>{"trunk_base"});
  EXPECT_DOUBLE_EQ(m->trunk_height_m(), 1.0);
}

TEST(MjcfParse, SurvivesDeepNesting) {
  std::string inside;
  // Deep enough that a reader calling itself once per level could run out of stack. Repeated body
  // names are accepted, so all levels can be called b.
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) inside += "<body name=\"b\">";
  for (int i = 0; i < kDepth; ++i) inside += "</body>";
  auto m = Model::from_mjcf(with_root(inside));
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->body_names().size(), kDepth + 1u);
  // The root is 0, so the innermost body is number 20000 and its parent 19999.
  EXPECT_EQ(m->body_parents().back(), kDepth - 1u);
}

}  // namespace
}  // namespace kinematics
