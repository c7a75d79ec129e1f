/*
 * Checks the calls that write pad bindings and policy slots into a parameter file, and the one
 * that reads the bindings back. Each test builds a file in its own ParamDir, makes the call, and
 * compares the exact text left on disk, so layout and neighbouring keys count as much as the
 * value. Refused calls are checked for their message and for leaving the file as it was.
 */
#include "gaitd_params/binding_edit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "param_file.hpp"

namespace gaitd_params::edit {
namespace {

using gaitd_params::testing::ParamDir;

namespace fs = std::filesystem;

using ::testing::file_text;

TEST(PadBinding, SetsOrRemovesTheButtonsKey) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> file;  // none: no file
    std::string_view button;
    std::string_view skill;
    std::string_view after;
  };
  // Binding a button to its default skill deletes the key: `a = "roulade"` set to ground_pick
  // goes, together with the comment line above it. Any other skill is written as a basic string
  // with outer spaces trimmed, so " kick_left " replaces 'hop' on the same line and the trailing
  // comment is dropped.
  const Case cases[] = {
      {"no file", std::nullopt, "a", "roulade", "[pad]\na = \"roulade\"\n"},
      {"default binding removes", "[pad]\n# mine\na = \"roulade\"\nx = \"hop\"\n", "a",
       "ground_pick", "[pad]\nx = \"hop\"\n"},
      {"inline table", "pad = { a = \"x\", lb = \"hop\" }\n", "a", "ground_pick",
       "pad = { lb = \"hop\" }\n"},
      {"kept in place", "[pad]\nx = 'hop' # for the demo\n[control]\nhz = 60\n", "x", " kick_left ",
       "[pad]\nx = \"kick_left\"\n[control]\nhz = 60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamDir dir;
    const fs::path path = dir.root() / "gaitd.toml";
    if (c.file) dir.write(*c.file);
    auto set = set_pad_binding(path, c.button, c.skill);
    ASSERT_TRUE(set) << set.error().text;
    EXPECT_EQ(file_text(path), c.after);
  }
}

TEST(PadBinding, Refusals) {
  ParamDir dir;
  const fs::path path = dir.root() / "gaitd.toml";
  auto unknown_button = set_pad_binding(path, "y", "hop");
  ASSERT_FALSE(unknown_button);
  EXPECT_EQ(unknown_button.error().text, "pad.y is not a key gaitd knows");
  // The button name is refused before anything is created, neither the parameter file nor the
  // lock.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir.root() / "gaitd.lock"));

  // The file is read first: one the editor cannot open is never rewritten.
  dir.write("[pad]\nb = \"hop\"\n");
  auto unknown_key = set_pad_binding(path, "a", "hop");
  ASSERT_FALSE(unknown_key);
  EXPECT_TRUE(unknown_key.error().text.starts_with(path.string() + ": unknown field `b`"))
      << unknown_key.error().text;
  EXPECT_EQ(file_text(path), "[pad]\nb = \"hop\"\n");
}

TEST(PadBinding, SeveralBindingsAreSavedTogetherOrNotAtAll) {
  ParamDir dir;
  const fs::path path = dir.write("[pad]\na = \"roulade\"\nx = \"hop\"\n");
  // One call can remove and replace: `a` goes back to its default and loses its key, while `x`
  // gets a new value.
  const PadBinding both[] = {{"a", "ground_pick"}, {"x", "kick_left"}};
  ASSERT_TRUE(set_pad_bindings(path, both));
  EXPECT_EQ(file_text(path), "[pad]\nx = \"kick_left\"\n");

  // A refused binding leaves the ones before it unwritten as well.
  const PadBinding refused[] = {{"x", "hop"}, {"y", "hop"}};
  auto failed = set_pad_bindings(path, refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "pad.y is not a key gaitd knows");
  EXPECT_EQ(file_text(path), "[pad]\nx = \"kick_left\"\n");
}

// The bool inside the result tells whether the file was rewritten. Passing no path resets the
// given slots by removing their keys.
TEST(PolicySlots, WritesOnlyWhatChanges) {
  ParamDir dir;
  const fs::path path = dir.write("[policy]\ngain = 180\n");
  const fs::path lock = dir.root() / "gaitd.lock";
  const auto all = SlotId::all();
  struct stat before {};
  ::stat(path.c_str(), &before);

  auto unchanged = set_policy_slots(path, all, std::nullopt);
  ASSERT_TRUE(unchanged) << unchanged.error().text;
  EXPECT_FALSE(*unchanged);
  EXPECT_FALSE(fs::exists(lock)) << "no lock is taken for a change that changes nothing";
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // An equal inode rules out a new file renamed over the old one, and the equal time above speaks
  // against a write in place.
  EXPECT_EQ(after.st_ino, before.st_ino);

  auto pointed = set_policy_slots(path, all, fs::path("/data/m.onnx"));
  ASSERT_TRUE(pointed) << pointed.error().text;
  EXPECT_TRUE(*pointed);
  EXPECT_EQ(
      file_text(path),
      "[policy]\ngain = 180\nground_pick = \"/data/m.onnx\"\nkick_left = \"/data/m.onnx\"\n"
      "kick_right = \"/data/m.onnx\"\nroulade = \"/data/m.onnx\"\nsitstand = \"/data/m.onnx\"\n"
      "stand = \"/data/m.onnx\"\nwalk = \"/data/m.onnx\"\n");
  auto params = load(path, true);
  ASSERT_TRUE(params);
  for (SlotId slot : all) {
    SCOPED_TRACE(slot.name());
    // Setting a slot on a copy to the path it should already hold must change nothing, so equality
    // proves that the loaded slot has that path.
    PolicyParams expected = params->policy;
    expected.set_slot(slot, fs::path("/data/m.onnx"));
    EXPECT_EQ(params->policy, expected);
  }

  // The same path a second time is no change, so the result is false.
  auto again = set_policy_slots(path, all, fs::path("/data/m.onnx"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  const SlotId one[] = {SlotId::kick_left};
  auto single = set_policy_slots(path, one, fs::path("/data/kick.onnx"));
  ASSERT_TRUE(single);
  EXPECT_TRUE(*single);
  EXPECT_NE(file_text(path).find("kick_left = \"/data/kick.onnx\"\n"), std::string::npos);

  auto reset = set_policy_slots(path, all, std::nullopt);
  ASSERT_TRUE(reset);
  EXPECT_TRUE(*reset);
  // The slot keys are all gone, and the unrelated gain is still there.
  EXPECT_EQ(file_text(path), "[policy]\ngain = 180\n");
}

TEST(ReadPath, BindingsOfTheFile) {
  ParamDir dir;
  const fs::path path = dir.root() / "gaitd.toml";
  auto missing = read_path(path);
  ASSERT_TRUE(missing) << missing.error().text;
  // A missing file reads as the default bindings and is no error.
  EXPECT_EQ(*missing, PadParams::defaults());

  dir.write("[pad]\nx = \"hop\"\n[control]\nhz = 0\n");
  auto bound = read_path(path);
  ASSERT_TRUE(bound) << "no range tests: " << bound.error().text;
  // Buttons the section leaves out keep their defaults, so only `x` differs.
  PadParams expected;
  expected.x = "hop";
  EXPECT_EQ(*bound, expected);

  // The unknown key sits outside [pad] and still refuses the read, as the whole file is checked
  // for key names.
  dir.write("[pad]\nx = \"hop\"\n[audio]\nvolume = 3\n");
  auto unknown = read_path(path);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().text.starts_with(path.string() + ": unknown field `volume`"))
      << unknown.error().text;
  EXPECT_TRUE(load(path, true)) << "the daemon loads it with a warning";

  auto directory = read_path(dir.root());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text, "cannot read " + dir.root().string() + ": Is a directory");
}

}  // namespace
}  // namespace gaitd_params::edit
