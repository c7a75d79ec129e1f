/*
 * Exercises the Editor that changes single keys of a TOML parameter file while keeping the rest of
 * its text. The usual path is to open a file, stage operator texts by key, render, and then
 * compare the text or load it again through the daemon's reader. Staging the default text removes
 * a key, other accepted texts write it, and refused ones leave the pending state alone. Further
 * tests cover the renaming of alias sections and the ways that opening can fail.
 */
#include "gaitd_params/edit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "editor_fixture.hpp"
#include "param_file.hpp"

namespace gaitd_params::edit {
namespace {

using gaitd_params::testing::open_text;
using gaitd_params::testing::ParamDir;
using gaitd_params::testing::row;
using ::testing::file_text;

// Built from the source path known at compile time, so the golden folder must still be found there
// when the tests run.
const std::filesystem::path GOLDEN = std::filesystem::path(__FILE__).parent_path() / "golden";

// The name selects both golden files, and the staged pairs are applied in the order listed.
struct GoldenCase {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> staged;  // key, operator text
};

// Each case: tests/golden/<name>.in.toml, staged texts, and the exact text
// rendered from them in <name>.out.toml.
TEST(Editor, RendersGoldenFiles) {
  // default_removes and explicit_sign stage the same number, but only the text "50" equals the
  // default text; "+50" counts as a value to write. alias_sections stages nothing, because
  // rendering alone already shows the renamed sections.
  const GoldenCase cases[] = {
      {"commented", {{"control.hz", "60"}}},
      {"default_removes", {{"control.hz", "50"}}},
      {"explicit_sign", {{"control.hz", "+50"}}},
      {"new_section", {{"pad.x", "kick_right"}, {"pad.a", " roulade "}}},
      {"inline_table",
       {{"pad.a", "ground_pick"}, {"pad.lb", "roulade"}, {"chorale.accept", "false"}}},
      {"alias_sections", {}},
      {"implicit_policy", {{"policy.walk", "/var/lib/robot/policies/walk-7.onnx"}}},
      {"dotted_keys", {{"control.hz", "50"}, {"control.head_alpha", "0.25"}}},
      {"multi_line_values", {{"theremin.statuses", "4, 9"}, {"audio.greet", "off"}}},
  };
  ParamDir dir;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = file_text(GOLDEN / (std::string(c.name) + ".in.toml"));
    const std::string expected = file_text(GOLDEN / (std::string(c.name) + ".out.toml"));
    // With an empty input the comparison below would say nothing about keeping existing text.
    ASSERT_FALSE(input.empty());
    Editor editor = open_text(dir, input);
    for (const auto& [key, text] : c.staged) {
      auto staged = editor.stage(row(key), text);
      ASSERT_TRUE(staged) << key << ": " << staged.error().text;
    }
    const std::string rendered = editor.render();
    EXPECT_EQ(rendered, expected);
    // What the editor renders the daemon must read, strictly.
    EXPECT_TRUE(Editor::open(dir.write(rendered, "rendered.toml")));
  }
}

TEST(Editor, RenderWithNothingStagedIsTheFile) {
  ParamDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(GOLDEN)) {
    const std::string name = entry.path().filename().string();
    // The alias_sections input is left out because its sections are renamed even when nothing is
    // staged, so its rendering differs from the file.
    if (!name.ends_with(".in.toml") || name == "alias_sections.in.toml") continue;
    const std::string input = file_text(entry.path());
    EXPECT_EQ(open_text(dir, input).render(), input) << name;
  }
}

// Layouts the daemon reads must open, and an edit of one key must leave every
// other value as it was.
TEST(Editor, EditsEveryLayoutTheDaemonReads) {
  // Several layouts are traps for a search by line. In one, "[control]" and "hz = 1" are text
  // inside a multi-line string of [audio], so the real key has to be added elsewhere. Others have
  // a byte order mark, CRLF line ends, quoted or dotted keys, a last line without a line feed, or
  // no content at all.
  const std::string layouts[] = {
      "\xEF\xBB\xBF[control]\nhz = 60\n",
      "[control]\r\nhz = 60\r\n[audio]\r\nbank = 'x'\r\n",
      "[ \"control\" ]\n\"hz\" = 60\n",
      "\"control\".'hz' = 60\naudio.enabled = false\n",
      "control = { hz = 60, cmd_alpha = 0.5 }\n",
      "control = {}\n[theremin]\nstatuses = [\n  4,\n  # five\n  5,\n]\n",
      "[theremin]\n\tstatuses = [ 4 , 5 ]\t# tabs\n[control]\n\thz = 60\n# last line, no line feed",
      "[audio]\nbank = \"\"\"\n[control]\nhz = 1\"\"\"\n",
      "[audio]\ndevice = '''\nx = 1\n# not a comment'''\n[control]\n",
      "[media]\nbitrate = 2_000_000\n[media.intrinsics]\nwidth = 1280\nheight = 720\n"
      "fx = 1809.5\nfy = 1809.5\ncx = 640.0\ncy = 360.0\ndistortion = [0.1, -0.2]\n",
      "[[policy.skill]]\nname = \"hop\"\nduration = 1.0\n[policy.skill.params]\ngain_ratio = 0.5\n",
      "# only a comment",
      "",
  };
  ParamDir dir;
  for (const std::string& layout : layouts) {
    SCOPED_TRACE(layout);
    auto before = load(dir.write(layout), true);
    ASSERT_TRUE(before) << before.error().text();
    Editor editor = open_text(dir, layout);
    // Checked before staging, so that a layout disturbed by opening alone is told apart from one
    // disturbed by the edit.
    EXPECT_EQ(editor.render(), layout);
    ASSERT_TRUE(editor.stage(row("control.hz"), "70"));
    auto after = load(dir.write(editor.render(), "rendered.toml"), true);
    ASSERT_TRUE(after) << after.error().text() << "\n" << editor.render();
    EXPECT_EQ(after->control.hz, 70u);
    // Putting the old rate back cancels the one intended difference, so the comparison of whole
    // records covers every other value.
    after->control.hz = before->control.hz;
    EXPECT_EQ(*after, *before) << editor.render();
  }
}

TEST(Editor, DefaultTexts) {
  ParamDir dir;
  const Editor editor = open_text(dir, "");
  // These texts decide whether a staged text counts as the default, so their exact digits matter.
  // A 32-bit 0.95 widened to double reads 0.949999988079071, and a value without a default reads
  // "unset".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"control.hz", "50"},
      {"audio.pet_enter_threshold", "0.949999988079071"},
      {"zorl_detector.threshold", "0.3499999940395355"},
      {"theremin.statuses", "[4, 5, 6, 9, 10, 12, 13]"},
      {"bus.feetech_calibration", "unset"},
      {"bus.protocol", "dynamixel"},
      {"bus.port", "/dev/ttyS2"},
      {"control.publish_velocity_and_load", "true"},
      {"policy.enabled", "true"},
      {"policy.walk", "unset"},
      {"policy.skill", "unset"},
      {"media.intrinsics", "unset"},
      {"pad.a", "ground_pick"},
      {"control.cmd_alpha", "0.2"},
      {"policy.nominal_voltage", "7.4"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(editor.default_text(key), text) << key;
}

// The staged text is trimmed and compared with the default text; a match writes nothing. Otherwise
// it is parsed for the key's type and written in the file's own form: 1e3 becomes 1000.0 and 1e-7
// becomes 0.0000001. "unset" is special only where it is the default text, so pad.a stores it as a
// plain string. No range is checked here, which is why -5 is written for the rate.
TEST(Editor, StagingComparesWithTheDefaultTextFirst) {
  ParamDir dir;
  struct Case {
    std::string_view key;
    std::string_view text;
    std::string_view rendered;
  };
  const Case cases[] = {
      // A 32-bit real's default is its widened value, so the short form writes.
      {"audio.pet_enter_threshold", "0.95", "[audio]\npet_enter_threshold = 0.95\n"},
      {"audio.pet_enter_threshold", "0.949999988079071", ""},
      {"audio.pet_enter_threshold", "  0.949999988079071\t", ""},
      {"control.hz", "50", ""},
      {"control.hz", "+50", "[control]\nhz = 50\n"},
      {"control.hz", "-5", "[control]\nhz = -5\n"},
      {"control.cmd_alpha", "1e3", "[control]\ncmd_alpha = 1000.0\n"},
      {"control.cmd_alpha", "nan", "[control]\ncmd_alpha = nan\n"},
      {"control.cmd_alpha", "-Infinity", "[control]\ncmd_alpha = -inf\n"},
      {"control.cmd_alpha", "1e-7", "[control]\ncmd_alpha = 0.0000001\n"},
      {"pad.a", "unset", "[pad]\na = \"unset\"\n"},
      {"pad.a", "", "[pad]\na = \"\"\n"},
      {"pad.a", "ground_pick", ""},
      {"audio.pet_detect", "unset", ""},
      {"audio.pet_detect", "yes", "[audio]\npet_detect = true\n"},
      {"theremin.statuses", "4,5, 6, 9,10,12,13",
       "[theremin]\nstatuses = [4, 5, 6, 9, 10, 12, 13]\n"},
      {"theremin.statuses", "[4, 5, 6, 9, 10, 12, 13]", ""},
      {"bus.protocol", "feetech", "[bus]\nprotocol = \"feetech\"\n"},
  };
  for (const Case& c : cases) {
    // A fresh editor on an empty file means that the rendered text holds nothing but the staged
    // key.
    Editor editor = open_text(dir, "");
    auto staged = editor.stage(row(c.key), c.text);
    ASSERT_TRUE(staged) << c.key << " <- " << c.text << ": " << staged.error().text;
    EXPECT_EQ(editor.render(), c.rendered) << c.key << " <- " << c.text;
  }
}

TEST(Editor, RefusedTextsLeaveThePendingEntries) {
  ParamDir dir;
  const std::string file =
      "[control]\nhz = 60\n\n[policy]\nwalk = \"/w.onnx\"\n\n[[policy.skill]]\nname = "
      "\"hop\"\nduration = 1.0\n\n[media.intrinsics]\nwidth = 1280\nheight = 720\nfx = 1809.5\nfy "
      "= 1809.5\ncx = 640.0\ncy = 360.0\n";
  Editor editor = open_text(dir, file);
  ASSERT_TRUE(editor.stage(row("control.hz"), "70"));
  // Taken after a successful stage, so the comparisons below show that a refusal keeps the pending
  // 70 as well as the file's text.
  const std::string before = editor.render();
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {"control.hz", "50.0 is not a whole number"},
      {"policy.skill", "edit the one-shot skills with `gaitctl policy`"},
      {"media.intrinsics",
       "camera intrinsics come from a calibration; write them into gaitd.toml directly, or leave "
       "them absent to publish the module's design figures"},
  };
  // Matched to the refusals by index; both arrays need the same length and order.
  const std::string_view texts[] = {"50.0", "unset", "unset"};
  for (std::size_t i = 0; i < std::size(refusals); ++i) {
    auto staged = editor.stage(row(refusals[i].first), texts[i]);
    ASSERT_FALSE(staged) << refusals[i].first;
    EXPECT_EQ(staged.error().text, refusals[i].second);
    EXPECT_EQ(editor.render(), before);
  }
  // Their "unset" defaults are not read as removals either.
  EXPECT_FALSE(editor.stage(row("policy.skill"), ""));
  EXPECT_FALSE(editor.stage(row("media.intrinsics"), " unset "));
  EXPECT_NE(editor.render().find("[[policy.skill]]"), std::string::npos);
  EXPECT_NE(editor.render().find("[media.intrinsics]"), std::string::npos);
}

TEST(Editor, LaterStageReplacesEarlierOne) {
  ParamDir dir;
  Editor editor = open_text(dir, "[control]\nhz = 60\n");
  ASSERT_TRUE(editor.stage(row("control.hz"), "70"));
  ASSERT_TRUE(editor.stage(row("control.hz"), "50"));
  // Staging the default 50 replaces the pending 70 and removes the file's own 60 as well. The
  // emptied section keeps its header, and the next stage puts the key back under it.
  EXPECT_EQ(editor.render(), "[control]\n");
  ASSERT_TRUE(editor.stage(row("control.hz"), "80"));
  EXPECT_EQ(editor.render(), "[control]\nhz = 80\n");
}

TEST(Editor, TextsReachTheFileAsOneStringThatReadsBackExactly) {
  ParamDir dir;
  // Each text tries to break out of its string or upset the escaping: quotes with line feeds and a
  // fake [bus] section, backslashes, control characters, comment and bracket signs, and non-ASCII
  // letters.
  const std::string hostile[] = {
      "x\"\nhz = 1\n[bus]\nport = \"/dev/evil",
      "back\\slash \\\" and \"\"\" quotes",
      "tab\tcr\rform\ffeed\bbell\x07 del\x7F",
      "# not a comment ] } '",
      "unicode: 歩く — ok",
      "[bus]",
  };
  for (const std::string& text : hostile) {
    Editor editor = open_text(dir, "[control]\nhz = 60\n");
    // The x on either side keeps the trimming of outer spaces away from the text under test.
    ASSERT_TRUE(editor.stage(row("pad.a"), "x" + text + "x"));
    const std::string rendered = editor.render();
    // Strict reading refuses any key or section the text might have added.
    auto reread = Editor::open(dir.write(rendered, "rendered.toml"));
    ASSERT_TRUE(reread) << reread.error().text;
    auto params = load(dir.root() / "rendered.toml", true);
    ASSERT_TRUE(params) << params.error().text();
    EXPECT_EQ(params->pad.a, "x" + text + "x");
    EXPECT_EQ(params->control.hz, 60u);
    // The first text carries its own port line; were it read as TOML, the bus record would no
    // longer equal the defaults.
    EXPECT_EQ(params->bus, Params::defaults().bus);
    // Two line feeds come from the file and three with the added section. A raw line feed inside
    // the string would raise the count.
    EXPECT_EQ(std::count(rendered.begin(), rendered.end(), '\n'), 5) << rendered;
  }
}

// An alias is renamed in each form a section can take: header, dotted keys or inline table. If the
// file already has the full name, the alias stays, since renaming it would define the same section
// twice.
TEST(Editor, AliasSectionsAreRenamedOnlyWhenTheNameIsFree) {
  TomlDocument both =
      *TomlDocument::parse("[imu_head]\ngain = 2.0\n[pad_imu_head_control]\nenabled = true\n");
  const std::string before = both.text();
  rename_alias_sections(both);
  EXPECT_EQ(both.text(), before);

  TomlDocument dotted = *TomlDocument::parse("detect.hz = 1.0 # slow\ndetect.enabled = true\n");
  rename_alias_sections(dotted);
  // Both dotted keys change their first part, while the values and the trailing comment stay.
  EXPECT_EQ(dotted.text(), "zorl_detector.hz = 1.0 # slow\nzorl_detector.enabled = true\n");

  TomlDocument inline_form = *TomlDocument::parse("imu_head = { gain = 2.0 }\n");
  rename_alias_sections(inline_form);
  EXPECT_EQ(inline_form.text(), "pad_imu_head_control = { gain = 2.0 }\n");

  ParamDir dir;
  // With both names present the file cannot be opened, and the message starts with its path.
  auto twice = Editor::open(dir.write("[detect]\nhz = 1.0\n[zorl_detector]\nhz = 2.0\n"));
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().text.starts_with(dir.root().string() + "/gaitd.toml: "))
      << twice.error().text;
}

TEST(Editor, OpenFailures) {
  ParamDir dir;
  const std::string path = (dir.root() / "gaitd.toml").string();

  auto unknown = Editor::open(dir.write("[audio]\nvolume = 3\n"));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().text.starts_with(path + ": unknown field `volume`, expected one of "))
      << unknown.error().text;
  // The editor is stricter than the daemon here: the same file that it refuses still loads.
  EXPECT_TRUE(load(path, true)) << "the daemon loads it with a warning";

  auto syntax = Editor::open(dir.write("[control\nhz = 1\n"));
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(syntax.error().text.starts_with(path + ": ")) << syntax.error().text;

  auto out_of_range = Editor::open(dir.write("[control]\nhz = 0\n"));
  EXPECT_TRUE(out_of_range) << "opening makes no range check";

  auto directory = Editor::open(dir.root());
  ASSERT_FALSE(directory);
  EXPECT_TRUE(directory.error().text.starts_with("cannot read " + dir.root().string() + ": "))
      << directory.error().text;

  // A missing file opens as an empty document, and opening does not create it.
  auto missing = Editor::open(dir.root() / "absent.toml");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->render(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.root() / "absent.toml"));
}

}  // namespace
}  // namespace gaitd_params::edit
