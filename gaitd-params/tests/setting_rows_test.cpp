/*
 * Checks the view of the settings that an editor would list: for each catalogue key its default,
 * its present value, whether that differs, whether a change is staged, and what an unset key
 * resolves to. Each test opens an Editor on a small parameter text, stages changes where needed,
 * and then asks for the rows again. Rows are a snapshot, so a row fetched before a stage call does
 * not show that change. Staged changes count before the file's own values, and they also feed the
 * resolved values before anything is saved. The helpers toggled_text and sections are tested here
 * as well.
 */
#include "gaitd_params/setting_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gaitd_params/auto_text.hpp"
#include "gaitd_params/value_text.hpp"
#include "editor_fixture.hpp"
#include "param_file.hpp"

namespace gaitd_params::edit {
namespace {

using gaitd_params::testing::ParamDir;

using gaitd_params::testing::open_text;

// Builds the full list of rows for each lookup and returns a copy, since the list ends with the
// loop. An unknown key records a failure and gives an empty row, so the calling test goes on.
SettingRow row_of(const Editor& editor, std::string_view key) {
  for (SettingRow& row : setting_rows(editor)) {
    if (row.setting->key == key) return row;
  }
  ADD_FAILURE() << key;
  return {};
}

// The key must be in the catalogue, because find_setting gives a null pointer for others and the
// result is dereferenced at once. ASSERT_TRUE needs a void function and leaves just this helper,
// so the calling test continues after a failure.
void stage(Editor& editor, std::string_view key, std::string_view text) {
  auto staged = editor.stage(*find_setting(key), text);
  ASSERT_TRUE(staged) << staged.error().text;
}

TEST(SettingRows, OneRowPerKeyInCatalogueOrder) {
  ParamDir dir;
  const Editor editor = open_text(dir, "");
  const std::vector<SettingRow> rows = setting_rows(editor);
  ASSERT_EQ(rows.size(), REGISTRY.size());
  // Comparing addresses shows that a row refers to the catalogue entry itself and not to a copy of
  // it.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].setting, &REGISTRY[i]);
  const SettingRow hz = row_of(editor, "control.hz");
  EXPECT_EQ(hz.default_text, "50");
  EXPECT_EQ(hz.value, std::nullopt);
  EXPECT_FALSE(hz.differs);
  EXPECT_FALSE(hz.staged);
}

TEST(SettingRows, ValueTextsByKind) {
  ParamDir dir;
  const Editor editor = open_text(dir,
                                  "[control]\nhz = 70\ncmd_alpha = 1.0\nhead_alpha = 0.0000001\n"
                                  "[policy]\nnominal_voltage = 0.5\nwalk = 'C:\\w.onnx'\n"
                                  "[theremin]\nstatuses = [ 5,  9 ] # believed\n"
                                  "[audio]\ngreet = false\n");
  // Reals come out in a short form without an exponent, so 1.0 gives "1" and 0.0000001 keeps its
  // zeros. Strings lose their quotes; the single-quoted path holds one backslash, which TOML
  // leaves as it is. The list keeps the file's own spacing, and the comment after it is not part
  // of the value.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"control.hz", "70"},
      {"control.cmd_alpha", "1"},
      {"control.head_alpha", "0.0000001"},
      {"policy.nominal_voltage", "0.5"},
      {"policy.walk", "C:\\w.onnx"},
      {"theremin.statuses", "[ 5,  9 ]"},
      {"audio.greet", "false"},
  };
  for (const auto& [key, text] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(row_of(editor, key).value, text);
  }
}

TEST(FileValue, SectionsAsTablesDottedKeysAndInlineTablesButNotSubTables) {
  ParamDir dir;
  // Both spellings define a section without a [control] or [pad] header, and the lookup has to
  // find the key in either. A key missing from the inline table, pad.x, gives no value.
  const Editor dotted = open_text(dir, "control.hz = 70\npad = { a = \"kick_left\" }\n");
  EXPECT_EQ(value_text(*file_value(dotted, "control.hz")), "70");
  EXPECT_EQ(value_text(*file_value(dotted, "pad.a")), "kick_left");
  EXPECT_EQ(file_value(dotted, "pad.x"), std::nullopt);

  const Editor tables = open_text(
      dir,
      "[media.intrinsics]\nwidth = 1280\nheight = 720\nfx = 1.0\nfy = 1.0\ncx = 1.0\ncy = 1.0\n");
  // A [media.intrinsics] block is a table of its own and not a value on one line, so the row shows
  // no value although the file does hold the figures. Written inline, as further down, the same
  // key has a value.
  EXPECT_EQ(file_value(tables, "media.intrinsics"), std::nullopt);
  const SettingRow intrinsics = row_of(tables, "media.intrinsics");
  EXPECT_EQ(intrinsics.value, std::nullopt);
  EXPECT_EQ(intrinsics.default_text, "unset");

  const Editor inline_intrinsics = open_text(
      dir,
      "[media]\nintrinsics = { width = 1, height = 1, fx = 1.0, fy = 1.0, cx = 0.5, cy = 0.5 }\n");
  EXPECT_EQ(row_of(inline_intrinsics, "media.intrinsics").value,
            "{ width = 1, height = 1, fx = 1.0, fy = 1.0, cx = 0.5, cy = 0.5 }");
}

// A key written as its default in another form is no change: the value
// decides, not its text.
TEST(SettingRows, DiffersComparesValuesNotTexts) {
  struct Case {
    std::string_view file;
    std::string_view key;
    bool differs;
  };
  // The integer 1 equals the real default 1.0, and the list without spaces equals the default
  // list, so neither counts as a change. policy.walk has no default, so its path differs.
  const Case cases[] = {
      {"[policy]\nstanding_action_scale = 1.0\n", "policy.standing_action_scale", false},
      {"[policy]\nstanding_action_scale = 1\n", "policy.standing_action_scale", false},
      {"[policy]\nstanding_action_scale = 0.5\n", "policy.standing_action_scale", true},
      {"[control]\nhz = 50\n", "control.hz", false},
      {"[control]\nhz = 100\n", "control.hz", true},
      {"[policy]\nmode = \"walk\"\n", "policy.mode", false},
      {"[policy]\nmode = \"roller\"\n", "policy.mode", true},
      {"[audio]\ngreet = true\n", "audio.greet", false},
      {"[theremin]\nstatuses = [4,5,6,9,10,12,13]\n", "theremin.statuses", false},
      {"[theremin]\nstatuses = [4,5]\n", "theremin.statuses", true},
      {"[policy]\nwalk = \"/w.onnx\"\n", "policy.walk", true},
  };
  ParamDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The editor is a temporary that ends with this statement while the row is read afterwards, so
    // a row must not refer to anything its editor owns.
    const SettingRow row = row_of(open_text(dir, c.file), c.key);
    EXPECT_TRUE(row.value.has_value());
    EXPECT_EQ(row.differs, c.differs) << *row.value << " against " << row.default_text;
  }
}

TEST(SettingRows, StagedValuesComeBeforeTheFilesAndAResetHasNoValue) {
  ParamDir dir;
  Editor editor = open_text(dir, "[control]\nhz = 100\n[audio]\ngreet = false\n");
  stage(editor, "control.hz", "70");
  editor.stage_default(*find_setting("audio.greet"));
  // The file has no pad.a, yet resetting it is still recorded as a staged change. That is why
  // three changes are pending at the end.
  editor.stage_default(*find_setting("pad.a"));
  const SettingRow hz = row_of(editor, "control.hz");
  EXPECT_EQ(hz.value, "70");
  EXPECT_TRUE(hz.staged);
  EXPECT_TRUE(hz.differs);
  const SettingRow greet = row_of(editor, "audio.greet");
  // The file says false, but the staged reset hides it: no value is left, and the row still counts
  // as staged.
  EXPECT_EQ(greet.value, std::nullopt);
  EXPECT_TRUE(greet.staged);
  EXPECT_TRUE(row_of(editor, "pad.a").staged);
  EXPECT_EQ(editor.pending().size(), 3u);
}

TEST(AutoText, UnsetKeysResolve) {
  ParamDir dir;
  Editor editor = open_text(dir, "");
  EXPECT_EQ(auto_text(editor, "media.bitrate"), "2000000");
  stage(editor, "media.quality", "1080p30");
  // The resolved bitrate follows the quality that is merely staged: 2000000 at the default quality
  // becomes 4000000 at 1080p30, with nothing saved.
  EXPECT_EQ(row_of(editor, "media.bitrate").auto_value, "4000000");
  EXPECT_EQ(row_of(editor, "audio.pet_detect").auto_value, "false");
  EXPECT_EQ(row_of(editor, "audio.pet_model").auto_value,
            "/opt/robot/daemon/current/models/pet_detect.onnx");
  EXPECT_EQ(row_of(editor, "policy.action_scale").auto_value.has_value(), true);
  EXPECT_EQ(row_of(editor, "control.hz").auto_value, std::nullopt);  // it has a default

  stage(editor, "audio.pet_model", "none");
  EXPECT_EQ(row_of(editor, "audio.pet_model").value, "none");
  // The row's value stays the typed word "none", while the resolved text says what that word leads
  // to.
  EXPECT_EQ(auto_text(editor, "audio.pet_model"), "disabled");
  for (std::string_view slot : {"policy.stand", "policy.sitstand", "policy.ground_pick",
                                "policy.kick_left", "policy.kick_right", "policy.roulade"}) {
    stage(editor, slot, "none");
    EXPECT_EQ(auto_text(editor, slot), "disabled") << slot;
  }
}

TEST(AutoText, NoneWhileTheStagedFileDoesNotRead) {
  ParamDir dir;
  Editor editor = open_text(dir, "");
  // Staging accepts -5 because the text is a valid whole number; the range fails later, when the
  // file with its changes is read as a whole. One bad key therefore takes the resolved value from
  // every row and blocks saving, until a good value replaces it.
  stage(editor, "control.hz", "-5");
  for (const SettingRow& row : setting_rows(editor))
    EXPECT_EQ(row.auto_value, std::nullopt) << row.setting->key;
  EXPECT_FALSE(editor.save());
  stage(editor, "control.hz", "60");
  EXPECT_EQ(row_of(editor, "media.bitrate").auto_value, "2000000");
}

TEST(ToggledText, SwitchesOptionalSwitchesAndChoices) {
  ParamDir dir;
  Editor editor = open_text(dir, "");
  EXPECT_EQ(toggled_text(row_of(editor, "policy.mode")), "roller");
  stage(editor, "policy.mode", "roller");
  EXPECT_EQ(toggled_text(row_of(editor, "policy.mode")), "walk");
  EXPECT_EQ(toggled_text(row_of(editor, "audio.greet")), "false");
  stage(editor, "audio.greet", "false");
  EXPECT_EQ(toggled_text(row_of(editor, "audio.greet")), "true");

  // unset, true, false, unset
  std::vector<std::string> cycle;
  for (int i = 0; i < 3; ++i) {
    // The returned text goes straight back into stage. That works for the third step too, since
    // "unset" removes an optional key and so closes the cycle.
    const std::string next = *toggled_text(row_of(editor, "audio.pet_detect"));
    cycle.push_back(next);
    stage(editor, "audio.pet_detect", next);
  }
  EXPECT_EQ(cycle, (std::vector<std::string>{"true", "false", "unset"}));
  EXPECT_EQ(row_of(editor, "audio.pet_detect").value, std::nullopt);

  SettingRow unknown_choice = row_of(editor, "media.quality");
  // The value is put into a copy of the row by hand. An unknown text counts as the first choice,
  // 1080p30, so the toggle moves on to 720p30.
  unknown_choice.value = "480p";  // not a choice: the second
  EXPECT_EQ(toggled_text(unknown_choice), "720p30");
  EXPECT_EQ(toggled_text(row_of(editor, "control.hz")), std::nullopt);
  EXPECT_EQ(toggled_text(row_of(editor, "policy.walk")), std::nullopt);
}

TEST(Sections, InCatalogueOrder) {
  // The order is that of the catalogue and not of the written record, where audio comes straight
  // after safety.
  EXPECT_EQ(sections(),
            (std::vector<std::string_view>{"bus", "control", "update_gate", "policy", "safety",
                                           "zorl_detector", "chorale", "theremin", "head_imu",
                                           "audio", "media", "pad", "pad_imu_head_control"}));
}

}  // namespace
}  // namespace gaitd_params::edit
