/*
 * Tests adding, replacing and removing [[policy.skill]] entries by editing the text of the
 * parameter file, so that the rest of the file stays byte for byte as it was. Most tests write a
 * small file, call upsert_skill_entry or remove_skill_entry, and compare the full text; several
 * also load the file again to see which record it gives. The text comparison shows what was left
 * alone, and the load shows that the result is still valid. The last test holds the lock file from
 * outside, to prove that an edit reads the file after it has the lock.
 */
#include "gaitd_params/skill_edit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.hpp"
#include "param_file.hpp"

namespace gaitd_params::edit {
namespace {

using gaitd_params::testing::LockHolder;
using gaitd_params::testing::ParamDir;
using gaitd_params::testing::saw_flock_waiter;

namespace fs = std::filesystem;

using ::testing::file_text;

// A file that does not load records a failure and gives an empty list, so the caller's comparison
// fails too instead of reading a missing value.
std::vector<SkillDef> table_of(const fs::path& path) {
  auto params = load(path, true);
  EXPECT_TRUE(params) << params.error().text();
  return params ? params->policy.skill : std::vector<SkillDef>{};
}

// The smallest entry used here: a name and a duration, with every other field at its default, so
// the written block has just those two lines.
SkillDef hop() {
  SkillDef skill;
  skill.name = "hop";
  skill.duration = 1.5;
  return skill;
}

TEST(UpsertSkill, WritesOnlyWhatDiffersFromAnEntrysDefaults) {
  SkillDef full = hop();
  full.path = "/data/hop v2.onnx";
  full.chain = true;
  full.command = {0.3, 0.0, -0.25};
  full.unwind = {0.1, 0.0, 0.0};
  full.unwind_s = 0.4;
  full.params.action_scale = 0.7;

  // An unwind vector has no effect on the file while unwind_s is zero, so it is not written. This
  // is the one case here where the entry read back differs from the one passed in: its unwind is
  // all zeros.
  SkillDef unwind_without_time = hop();
  unwind_without_time.unwind = {0.1, 0.2, 0.3};
  SkillDef kept_as_read = unwind_without_time;
  kept_as_read.unwind = {0.0, 0.0, 0.0};

  SkillDef gain_only = hop();
  gain_only.params.gain_ratio = 0.5;

  struct Case {
    std::string_view name;
    SkillDef skill;
    std::string_view entry;
    SkillDef reads_back;
  };
  const Case cases[] = {
      {"name and duration", hop(), "[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n", hop()},
      {"everything", full,
       "[[policy.skill]]\nname = \"hop\"\npath = \"/data/hop v2.onnx\"\nduration = 1.5\nchain = "
       "true\ncommand = [0.3, 0.0, -0.25]\nunwind = [0.1, 0.0, 0.0]\nunwind_s = 0.4\n"
       "[policy.skill.params]\naction_scale = 0.7\n",
       full},
      {"unwind without time", unwind_without_time,
       "[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n", kept_as_read},
      {"gain ratio only", gain_only,
       "[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n[policy.skill.params]\ngain_ratio = "
       "0.5\n",
       gain_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamDir dir;
    const fs::path path = dir.write("[control]\nhz = 60\n");
    auto upserted = upsert_skill_entry(path, c.skill);
    ASSERT_TRUE(upserted) << upserted.error().text;
    // The file has no policy section, so a [policy] header is added before the entry, parted by
    // blank lines, and the [control] block is unchanged.
    EXPECT_EQ(file_text(path), "[control]\nhz = 60\n\n[policy]\n\n" + std::string(c.entry));
    EXPECT_EQ(table_of(path), std::vector<SkillDef>{c.reads_back});
  }
}

TEST(UpsertSkill, ReplacesInPlaceAndAppendsAfterTheLastEntry) {
  ParamDir dir;
  const std::string head =
      "[policy]\nwalk = \"/w.onnx\"\n\n# the first one\n[[policy.skill]]\nname = \"wave\"\n"
      "duration = 2.0 # slow\n\n";
  const std::string old_hop =
      "# bouncy\n[[policy.skill]]\nname = 'hop'\nduration = 0.5\n[policy.skill.params]\n"
      "gain_ratio = 0.2\n";
  const std::string tail =
      "\n[[policy.skill]]\nname = \"spin\"\nduration = 3.0\n\n[pad]\nx = \"hop\"\n";
  const fs::path path = dir.write(head + old_hop + tail);

  ASSERT_TRUE(upsert_skill_entry(path, hop()));
  // Replacing swaps the whole old block, including the comment line directly above it and its
  // params table. Entries on both sides keep their own comments and spacing, such as "# slow"
  // after the first duration.
  EXPECT_EQ(file_text(path), head + "[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n" + tail);

  SkillDef bow = hop();
  bow.name = "bow";
  ASSERT_TRUE(upsert_skill_entry(path, bow));
  const std::vector<SkillDef> table = table_of(path);
  // The entries are wave, hop, spin and bow, so the new one has index 3.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[3], bow);
  // The new entry goes directly after the last skill and before [pad], not at the end of the file.
  EXPECT_TRUE(file_text(path).ends_with(
      "name = \"spin\"\nduration = 3.0\n\n[[policy.skill]]\nname = \"bow\"\nduration = 1.5\n\n"
      "[pad]\nx = \"hop\"\n"));
}

// A table may hold a name twice, and resolution takes the last: an upsert
// that kept the later entry would report success and change nothing.
TEST(UpsertSkill, LeavesItsNameOnce) {
  ParamDir dir;
  const fs::path path = dir.write(
      "[[policy.skill]]\nname = \"hop\"\nduration = 0.5\n\n[[policy.skill]]\nname = \"spin\"\n"
      "duration = 3.0\n\n[[policy.skill]]\nname = \"hop\"\nduration = 0.7\n"
      "[policy.skill.params]\naction_scale = 0.3\n");
  // The new entry takes the place of the first hop, and the later hop goes together with its
  // params table and the blank line before it.
  ASSERT_TRUE(upsert_skill_entry(path, hop()));
  EXPECT_EQ(
      file_text(path),
      "[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n\n[[policy.skill]]\nname = \"spin\"\n"
      "duration = 3.0\n");
  auto params = load(path, true);
  ASSERT_TRUE(params);
  const std::vector<SkillDef> skills = params->policy.skills_with_manifest(std::nullopt);
  // find_if stops at the first match, so the count below is needed as well to show that no second
  // hop is left.
  const auto found =
      std::find_if(skills.begin(), skills.end(), [](const SkillDef& s) { return s.name == "hop"; });
  ASSERT_NE(found, skills.end());
  EXPECT_EQ(found->duration, 1.5) << "resolution sees the new entry";
  EXPECT_EQ(std::count_if(skills.begin(), skills.end(),
                          [](const SkillDef& s) { return s.name == "hop"; }),
            1);
}

TEST(UpsertSkill, Refusals) {
  struct Case {
    std::string_view file;
    std::string_view name;
    std::string_view error;
  };
  // Two reasons to refuse: a name reserved for the robot's own moves, whatever the file holds, and
  // a policy or skill table written inline, which cannot take a [[policy.skill]] block.
  const Case cases[] = {
      {"", "ground_pick", "ground_pick: is driven by the robot itself and cannot be a table entry"},
      {"", "sit_toggle", "sit_toggle: is driven by the robot itself and cannot be a table entry"},
      {"policy = { walk = \"/w.onnx\" }\n", "hop", "[policy] is not a table"},
      {"[policy]\nskill = []\n", "hop", "[[policy.skill]] is not a table array"},
      {"policy.skill = [{ name = \"hop\", duration = 1.0 }]\n", "hop",
       "[[policy.skill]] is not a table array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ParamDir dir;
    const fs::path path = dir.write(c.file);
    SkillDef skill = hop();
    skill.name = c.name;
    auto upserted = upsert_skill_entry(path, skill);
    ASSERT_FALSE(upserted);
    EXPECT_EQ(upserted.error().text, c.error);
    // A refusal must leave the file as it was, and also leave no gaitd.toml.new beside it.
    EXPECT_EQ(file_text(path), c.file);
    EXPECT_FALSE(fs::exists(dir.root() / "gaitd.toml.new"));
  }
}

TEST(UpsertSkill, NonZeroCommandIncludesNaN) {
  ParamDir dir;
  const fs::path path = dir.write("");
  SkillDef skill = hop();
  // NaN compares unequal to zero, so the command counts as set and is written. A test for greater
  // or less than zero would drop it. The text is compared and not the record, because NaN is not
  // equal to itself.
  skill.command = {0.0, std::nan(""), 0.0};
  auto upserted = upsert_skill_entry(path, skill);
  ASSERT_TRUE(upserted) << upserted.error().text;
  EXPECT_EQ(
      file_text(path),
      "[policy]\n\n[[policy.skill]]\nname = \"hop\"\nduration = 1.5\ncommand = [0.0, nan, 0.0]\n");
}

TEST(UpsertSkill, FirstEntryGoesAfterEverythingElse) {
  // In the first case the new lines take the file's CRLF endings, and the unfinished last line is
  // closed first. In the second, the dotted key already makes the policy table, so no header is
  // added, and the existing blank lines are enough. The third has no policy at all and gets a
  // header.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[policy]\r\ngain = 180\r\n[pad]\r\nx = \"hop\"",
       "[policy]\r\ngain = 180\r\n[pad]\r\nx = \"hop\"\r\n\r\n[[policy.skill]]\r\nname = "
       "\"hop\"\r\nduration = 1.5\r\n"},
      {"policy.walk = \"/w.onnx\"\n\n\n",
       "policy.walk = \"/w.onnx\"\n\n\n[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n"},
      {"# nothing yet",
       "# nothing yet\n\n[policy]\n\n[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n"},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    ParamDir dir;
    const fs::path path = dir.write(before);
    auto upserted = upsert_skill_entry(path, hop());
    ASSERT_TRUE(upserted) << upserted.error().text;
    EXPECT_EQ(file_text(path), after);
    EXPECT_EQ(table_of(path), std::vector<SkillDef>{hop()});
  }
}

TEST(RemoveSkill, RemovesEveryEntryOfTheName) {
  ParamDir dir;
  const std::string kept =
      "[policy]\ngain = 180\n\n# keep me\n[[policy.skill]]\nname = \"spin\"\nduration = 3.0\n\n";
  const fs::path path = dir.write(
      "[policy]\ngain = 180\n\n# first hop\n[[policy.skill]]\nname = \"hop\"\nduration = 0.5\n"
      "[policy.skill.params]\ngain_ratio = 0.2\n\n# keep me\n[[policy.skill]]\nname = \"spin\"\n"
      "duration = 3.0\n\n[[policy.skill]]\nname = \"hop\"\nduration = 0.7\n\n[pad]\nx = "
      "\"spin\"\n");
  auto removed = remove_skill_entry(path, "hop");
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_TRUE(*removed);
  // Both hop entries are gone, along with the comment above the first and its params table. The
  // comment above spin belongs to spin and stays.
  EXPECT_EQ(file_text(path), kept + "[pad]\nx = \"spin\"\n");

  const std::string before = file_text(path);
  struct stat st_before {};
  ::stat(path.c_str(), &st_before);
  // Removing a name that is not there succeeds and reports false. Names must match exactly, so
  // "Spin" does not find spin.
  for (std::string_view absent : {"hop", "Spin", ""}) {
    auto none = remove_skill_entry(path, absent);
    ASSERT_TRUE(none) << none.error().text;
    EXPECT_FALSE(*none) << absent;
  }
  struct stat st_after {};
  ::stat(path.c_str(), &st_after);
  // An unchanged time and inode together show that the file was neither rewritten in place nor
  // replaced by a new one.
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);

  // The last entry goes without leaving a gap at the end.
  auto last = remove_skill_entry(path, "spin");
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last);
  // The comment above spin leaves with it, while the [policy] header stays because it still holds
  // gain.
  EXPECT_EQ(file_text(path), "[policy]\ngain = 180\n\n[pad]\nx = \"spin\"\n");

  // Entries not written as [[policy.skill]] blocks are not this operation's.
  const fs::path inline_path =
      dir.write("[policy]\nskill = [{ name = \"hop\", duration = 1.0 }]\n");
  auto inline_array = remove_skill_entry(inline_path, "hop");
  ASSERT_TRUE(inline_array);
  // Removal treats an inline list as holding no such entry and reports false, whereas an upsert on
  // the same form is refused with an error.
  EXPECT_FALSE(*inline_array);
}

TEST(SkillEdits, ReadTheFileOnlyUnderTheLock) {
  ParamDir dir;
  const fs::path path = dir.write("[control]\nhz = 60\n");
  LockHolder holder(dir.root() / "gaitd.lock");
  ASSERT_TRUE(holder.holding());
  std::atomic<bool> finished = false;
  zorl::Result<void> upserted;
  std::thread writer([&] {
    upserted = upsert_skill_entry(path, hop());
    finished = true;
  });
  // The file must not change until the writer is waiting for the lock. Otherwise the writer might
  // start after the change and pass without proving anything.
  ASSERT_TRUE(saw_flock_waiter(dir.root() / "gaitd.lock", finished));
  // The holder's own change, made while the upsert waits.
  dir.write("[control]\nhz = 70\n");
  // The lock has to go before the join, since the writer cannot finish while it is held. The join
  // also makes it valid to read upserted, which is not atomic.
  holder.release();
  writer.join();
  ASSERT_TRUE(upserted) << upserted.error().text;
  // The value 70 proves the order: an upsert that had read the file before getting the lock would
  // have written 60 back and lost the holder's change.
  EXPECT_EQ(file_text(path),
            "[control]\nhz = 70\n\n[policy]\n\n[[policy.skill]]\nname = \"hop\"\nduration = 1.5\n");
}

}  // namespace
}  // namespace gaitd_params::edit
