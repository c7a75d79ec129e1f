// What each slot reports, how changes read and whether they replace the
// driving model: pure functions over the policy section and its resolution.
#include "zorl_control/policy/policy_slots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using gaitd_params::PolicyParams;
using gaitd_params::ResolvedPolicyParams;
using gaitd_params::SkillDef;

// Setting a slot again removes its old entry and appends the new one, so the list stays in order
// of the latest report. Here w1 goes when w2 arrives and walk moves from first place to last,
// behind roulade.
TEST(SlotProblems, OneEntryPerSlotAndTheLatestLast) {
  SlotProblems problems;
  problems.set(SlotId::walk, "w1");
  problems.set(SlotId::stand, "s1");
  problems.set(SlotId::roulade, "r1");
  problems.set(SlotId::walk, "w2");

  const std::vector<SlotProblems::Entry> expected{
      {SlotId::stand, "s1"}, {SlotId::roulade, "r1"}, {SlotId::walk, "w2"}};
  EXPECT_EQ(problems.entries(), expected);
  // find returns a pointer so that a slot without a problem can be told from one whose text is
  // empty. The pointer is checked with ASSERT because the next line dereferences it.
  ASSERT_NE(problems.find(SlotId::walk), nullptr);
  EXPECT_EQ(*problems.find(SlotId::walk), "w2");
  EXPECT_EQ(problems.find(SlotId::sitstand), nullptr);
}

TEST(SlotChange, DisplayTexts) {
  // Paths are shown as given: the blank in the first is neither quoted nor escaped, and the
  // relative one in the second is not made absolute.
  const std::vector<std::pair<SlotChange, std::string>> cases{
      {{SlotChange::Set{SlotId::walk, "/data/my walk.onnx"}}, "walk <- /data/my walk.onnx"},
      {{SlotChange::Set{SlotId::ground_pick, "rel/x.onnx"}}, "ground_pick <- rel/x.onnx"},
      {{SlotChange::Reset{SlotId::kick_right}}, "kick_right reset"},
      {{SlotChange::ResetAll{}}, "all slots reset"},
      {{SlotChange::Reload{}}, "reload"},
  };
  for (const auto& [change, text] : cases) EXPECT_EQ(change.text(), text);
}

// Whole path components decide, not text prefixes, which is why currently and policies-old fall
// outside the two known folders. The roots themselves differ: the installed set's folder counts as
// official even when named alone, while the bare community folder, with or without a trailing
// slash, is just local. Inside the community folder, the official publisher's own subfolder turns
// the answer back to official.
TEST(ModelOrigin, ByWhereThePathLies) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/opt/robot/policies/current/velstand.onnx", "official"},
      {"/opt/robot/policies/current", "official"},
      {"/opt/robot/policies//current/sub/x.onnx", "official"},
      {"/opt/robot/policies/currently/x.onnx", "local"},
      {"/var/lib/robot/policies/model.onnx", "community"},
      {"/var/lib/robot/policies", "local"},
      {"/var/lib/robot/policies/", "local"},
      {"/var/lib/robot/policies/someone/walk.onnx", "community"},
      {std::string("/var/lib/robot/policies/") + std::string(OFFICIAL_PUBLISHER) + "/walk.onnx",
       "official"},
      {"/var/lib/robot/policies/../policies/x.onnx", "community"},
      {"/var/lib/robot/policies-old/x.onnx", "local"},
      {"/home/user/model.onnx", "local"},
      {"model.onnx", "local"},
  };
  for (const auto& [path, origin] : cases) EXPECT_EQ(model_origin(path), origin) << path;
  // The case above builds its path from this constant and would follow it if it changed, so the
  // length is pinned separately.
  EXPECT_EQ(OFFICIAL_PUBLISHER.size(), 15u);
}

// The comparison is on the text of the paths, and none of these need to exist. Doubled slashes, a
// trailing slash and single dots make no difference. A double dot is kept as a component, because
// dropping it together with its parent can name another file when that parent is a symbolic link.
TEST(SamePath, ComponentByComponent) {
  EXPECT_TRUE(same_path("/a/b.onnx", "/a//b.onnx"));
  EXPECT_TRUE(same_path("/a/b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/c"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("/a/../b", "/b"));
}

// Each column has its own source: the path and origin come from the resolution, the override flag
// from the policy section, and the error from the problem list. kick_left is resolved but not set
// in the section, so it has a path and no override. sitstand is set to none, so it is an override
// without a path.
TEST(SlotSources, ReportPathOriginOverrideAndProblemPerSlot) {
  PolicyParams params;
  params.stand = fs::path("/var/lib/robot/policies/model.onnx");
  params.sitstand = fs::path("none");
  ResolvedPolicyParams resolved;
  resolved.walk = "/opt/robot/policies/current/velstand.onnx";
  resolved.stand = fs::path("/var/lib/robot/policies/model.onnx");
  resolved.kick_left = fs::path("/home/user/kick.onnx");
  SlotProblems problems;
  problems.set(SlotId::walk, "the walking policy cannot be switched off; using this robot's own");

  const std::vector<PolicySlot> slots = slot_sources(params, resolved, problems);
  // The order is part of the result: walk comes first, and other tests read it as element 0.
  const std::vector<PolicySlot> expected{
      {"walk", "/opt/robot/policies/current/velstand.onnx", "official", false,
       "the walking policy cannot be switched off; using this robot's own"},
      {"stand", "/var/lib/robot/policies/model.onnx", "community", true, std::nullopt},
      {"sitstand", std::nullopt, std::nullopt, true, std::nullopt},
      {"ground_pick", std::nullopt, std::nullopt, false, std::nullopt},
      {"kick_left", "/home/user/kick.onnx", "local", false, std::nullopt},
      {"kick_right", std::nullopt, std::nullopt, false, std::nullopt},
      {"roulade", std::nullopt, std::nullopt, false, std::nullopt},
  };
  EXPECT_EQ(slots, expected);
}

SkillDef skill(const std::string& name) {
  return SkillDef{.name = name, .path = fs::path("/m/" + name + ".onnx"), .duration = 1};
}

TEST(SkillLists, EveryFieldCountsAndNumbersCompareExactly) {
  const std::vector<SkillDef> base{skill("kick_left"), skill("roulade")};
  EXPECT_TRUE(skills::lists_equal(base, base));

  // Edits the second entry of a copy, so a comparison that stopped after the first entry would be
  // caught.
  auto changed = [&](auto edit) {
    std::vector<SkillDef> other = base;
    edit(other[1]);
    return other;
  };
  EXPECT_FALSE(skills::lists_equal(base, changed([](SkillDef& s) { s.params.gain_ratio = 0.5; })));
  // Writing 1.0 explicitly is a difference from leaving action_scale at its default.
  EXPECT_FALSE(
      skills::lists_equal(base, changed([](SkillDef& s) { s.params.action_scale = 1.0; })));
  EXPECT_FALSE(skills::lists_equal(base, changed([](SkillDef& s) { s.unwind[2] = 0.1; })));
  EXPECT_FALSE(skills::lists_equal(base, changed([](SkillDef& s) { s.chain = true; })));
  EXPECT_FALSE(skills::lists_equal(base, changed([](SkillDef& s) { s.path.reset(); })));
  // Paths are the exception to exact comparison: a doubled or trailing slash still means the same
  // file, as in same_path.
  EXPECT_TRUE(skills::lists_equal(
      base, changed([](SkillDef& s) { s.path = fs::path("/m//roulade.onnx/"); })));
  EXPECT_FALSE(skills::lists_equal(base, {base[0]}));

  // NaN never equals itself, so a list holding one differs even from itself. Passing the same
  // object twice also rules out a shortcut that compares addresses.
  std::vector<SkillDef> with_nan = base;
  with_nan[0].duration = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(skills::lists_equal(with_nan, with_nan));
}

// A change matters only if it touches the model that is driving now. Each variant below alters one
// thing in a copy of the old resolution, so a case can pair any driver with a change to its own
// slot or to a different one.
TEST(ChangeReplacesDriver, DecidesOnTheSlotThatDrives) {
  ResolvedPolicyParams old_resolved;
  old_resolved.walk = "/m/walk.onnx";
  old_resolved.sitstand = fs::path("/m/sit.onnx");
  old_resolved.skills = {skill("kick_left")};

  ResolvedPolicyParams new_sitstand = old_resolved;
  new_sitstand.sitstand = fs::path("/m/sit2.onnx");
  // Only the spelling differs, so this must count as the same walk model.
  ResolvedPolicyParams walk_respelled = old_resolved;
  walk_respelled.walk = "/m//walk.onnx";
  ResolvedPolicyParams new_walk = old_resolved;
  new_walk.walk = "/m/walk2.onnx";
  ResolvedPolicyParams stand_added = old_resolved;
  stand_added.stand = fs::path("/m/stand.onnx");
  // The skill keeps its name and path and only its gain changes, which is still enough to replace
  // it while it drives.
  ResolvedPolicyParams new_skills = old_resolved;
  new_skills.skills[0].params.gain_ratio = 0.7;

  using Kind = ActiveModel::Kind;
  const SlotChange set_sitstand{SlotChange::Set{SlotId::sitstand, "/m/sit2.onnx"}};
  const SlotChange reload{SlotChange::Reload{}};
  struct Case {
    std::optional<ActiveModel> active;
    SlotChange change;
    // Points at one of the resolutions above, which must therefore outlive the table.
    const ResolvedPolicyParams* next;
    bool replaces;
  };
  // With no active model or a seated robot nothing is replaced, not even by a reload. A reload
  // replaces a driving walk model although the resolution is unchanged, since the file behind the
  // same path may have new content. A set counts when it names the driving slot. A full reset
  // compares old and new for the driver: stand absent on both sides is no change, stand appearing
  // is one.
  const std::vector<Case> cases{
      {std::nullopt, reload, &new_walk, false},
      {ActiveModel{Kind::seated, ""}, reload, &new_walk, false},
      {ActiveModel{Kind::walk, ""}, reload, &old_resolved, true},
      {ActiveModel{Kind::walk, ""}, set_sitstand, &new_sitstand, false},
      {ActiveModel{Kind::sitstand, ""}, set_sitstand, &new_sitstand, true},
      {ActiveModel{Kind::walk, ""}, SlotChange{SlotChange::ResetAll{}}, &walk_respelled, false},
      {ActiveModel{Kind::walk, ""}, SlotChange{SlotChange::ResetAll{}}, &new_walk, true},
      {ActiveModel{Kind::stand, ""}, SlotChange{SlotChange::ResetAll{}}, &old_resolved, false},
      {ActiveModel{Kind::stand, ""}, SlotChange{SlotChange::ResetAll{}}, &stand_added, true},
      {ActiveModel{Kind::ground_pick, ""}, SlotChange{SlotChange::ResetAll{}}, &new_walk, false},
      {ActiveModel{Kind::skill, "kick_left"}, SlotChange{SlotChange::ResetAll{}}, &new_walk, false},
      {ActiveModel{Kind::skill, "kick_left"}, SlotChange{SlotChange::ResetAll{}}, &new_skills,
       true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(change_replaces_driver(c.active, c.change, old_resolved, *c.next), c.replaces)
        << "case " << i;
  }
}

TEST(ConfiguredModels, FileNamesAndSkillNamesOnlyWhileEnabled) {
  ResolvedPolicyParams resolved;
  resolved.walk = "/opt/robot/policies/current/velstand.onnx";
  // The trailing slash leaves the path's own filename empty, yet the folder name picks is
  // expected.
  resolved.ground_pick = fs::path("/data/picks/");
  // A root path has no name to show, so the slot reads as not configured.
  resolved.sitstand = fs::path("/");
  resolved.skills = {skill("kick_left"), skill("stand_test")};

  const ConfiguredModels expected{.walk = "velstand.onnx",
                                  .stand = std::nullopt,
                                  .sitstand = std::nullopt,
                                  .ground_pick = "picks",
                                  .skills = {"kick_left", "stand_test"}};
  EXPECT_EQ(configured_models(resolved), expected);

  // The resolved paths are still filled in here. The switch alone empties the whole answer, skills
  // included.
  resolved.enabled = false;
  EXPECT_EQ(configured_models(resolved), ConfiguredModels{});
}

}  // namespace
}  // namespace zorl_control::policy
