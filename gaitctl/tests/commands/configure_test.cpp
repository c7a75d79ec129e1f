// `gaitctl configure`: the list of changed keys, and the editor's model
// driven key by key against a parameter file of the test's own.
#include <gtest/gtest.h>
#include <gaitctl/configure/apply_plan.hpp>
#include <gaitctl/configure/editor_state.hpp>
#include <gaitctl/configure/editor_view.hpp>
#include <testing/temp_folder.hpp>

#include <string>
#include <vector>

#include "gaitctl_run.hpp"

namespace {

using gaitctl_test::gaitctl;
using gaitctl_test::ProgramRun;
using testing::TempFolder;

// Runs `configure --list` for tests in which it must succeed, and returns its standard output.
// Status and standard error are checked here, so callers compare the text alone. The path is put
// in single quotes for the shell and must not contain one.
std::string list(const std::string& file, bool json = false) {
  ProgramRun run =
      gaitctl("configure --list" + std::string(json ? " --json" : "") + " --file '" + file + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(ConfigureList, ChangedKeysAsTextAndJson) {
  TempFolder folder("configure");
  const std::string file = folder.write("gaitd.toml", "[control]\nhz = 100\n").string();
  EXPECT_EQ(list(file),
            "control.hz  100  (default 50)\n\n1 key differ from the default. `sudo gaitctl "
            "configure` edits them; `u` reverts one.\n");
  // Default and value are JSON strings even for a number such as hz, and the members come in
  // alphabetical order, so the whole line can be compared as it stands.
  EXPECT_EQ(list(file, true),
            "[{\"default\":\"50\",\"doc\":\"Control loop rate\",\"key\":\"control.hz\","
            "\"value\":\"100\"}]\n");
}

TEST(ConfigureList, KeysLineUpInCatalogueOrderWithTextsAsTheyAre) {
  TempFolder folder("configure");
  // A real key written as its default in another form is no change.
  const std::string file =
      folder
          .write("gaitd.toml",
                 "[pad]\na = \"kick_left\"\n[policy]\nstanding_action_scale = 1\n"
                 "walk = \"/srv/politiques/marche «1».onnx\"\n[control]\nhz = 60\n")
          .string();
  // The values start two spaces after the longest key listed: policy.walk has 11 characters, so
  // control.hz with 10 is followed by three spaces and pad.a with 5 by eight. The order is that of
  // the catalogue, while the file has pad first and control last.
  EXPECT_EQ(list(file),
            "control.hz   60  (default 50)\n"
            "policy.walk  /srv/politiques/marche «1».onnx  (default unset)\n"
            "pad.a        kick_left  (default ground_pick)\n"
            "\n3 keys differ from the default. `sudo gaitctl configure` edits them; `u` reverts "
            "one.\n");
  const std::string json = list(file, true);
  EXPECT_NE(json.find("\"value\":\"/srv/politiques/marche «1».onnx\""), std::string::npos) << json;
}

TEST(ConfigureList, NothingChanged) {
  TempFolder folder("configure");
  // hz is written out here but equals its default, so a key being present in the file does not by
  // itself make it a change.
  const std::string same = folder.write("same.toml", "# tuned\n[control]\nhz = 50\n").string();
  // This file is not created. A missing file counts as one that sets nothing, so it gives the same
  // sentence and status 0, not a read error.
  const std::string missing = (folder / "absent.toml").string();
  for (const std::string& file : {same, missing}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(list(file), file + " changes nothing — every value is the default\n");
    EXPECT_EQ(list(file, true), "[]\n");
  }
}

TEST(ConfigureList, FilesThatDoNotReadFailWithTheLibrarysTextAlone) {
  TempFolder folder("configure");
  const std::string broken = folder.write("broken.toml", "[control\nhz = 1\n").string();
  const std::string unknown = folder.write("unknown.toml", "[lights]\non = true\n").string();
  const std::string folder_path = (folder / "dir.toml").string();
  ::mkdir(folder_path.c_str(), 0700);
  struct Case {
    std::string file;
    std::string starts;
  };
  // The three files fail at different stages: the first is not valid TOML, the second parses but
  // has a section that is not known, and the third is a folder and cannot be read.
  const Case cases[] = {
      {broken, "error: " + broken + ": "},
      {unknown, "error: " + unknown + ": unknown field"},
      {folder_path, "error: cannot read " + folder_path + ": "},
  };
  for (const Case& c : cases) {
    // --json does not change how a failure is reported: the same plain text on standard error, and
    // nothing on standard output that a reader of JSON might take for a result.
    for (const char* json : {"", " --json"}) {
      SCOPED_TRACE(c.file + json);
      ProgramRun run = gaitctl("configure --list" + std::string(json) + " --file '" + c.file + "'");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(c.starts, 0), 0u) << run.err;
      // The first line break being the last character means that the error is exactly one line.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

// The editor's model, driven key by key against a file of the test's own.

using gaitctl::configure::ConfirmSave;
using gaitctl::configure::DaemonLists;
using gaitctl::configure::Edit;
using gaitctl::configure::EditorLine;
using gaitctl::configure::EditorState;
using gaitctl::configure::Outcome;
using gaitctl::configure::RestartPrompt;
using terminal::Key;
namespace edit = gaitd_params::edit;

// Writes `text` as the parameter file and opens it for editing. The folder belongs to the caller
// and has to outlive the editor wherever the test saves or reads the file again.
edit::Editor open_file(const TempFolder& folder, std::string_view text) {
  auto editor = edit::Editor::open(folder.write("gaitd.toml", text));
  EXPECT_TRUE(editor) << (editor ? "" : editor.error().text);
  return std::move(editor).value();
}

std::string_view selected_key(const EditorState& state) {
  return state.selected_row().setting->key;
}

// Selects `key` by moving down from the top.
void select(EditorState& state, std::string_view key) {
  // The limit of 200 steps is more than the list's 92 lines, so a misspelt key ends in the
  // assertion below and not in an endless loop. The search goes downwards only: a test that
  // selects several keys must take them in list order.
  for (int i = 0; i < 200 && selected_key(state) != key; ++i) state.press(Key::of(Key::Code::down));
  ASSERT_EQ(selected_key(state), key);
}

// Sends one key press per byte, so `text` has to be ASCII; a multi-byte UTF-8 character would
// arrive as several wrong keys.
void type(EditorState& state, std::string_view text) {
  for (char c : text) state.press(Key::of(static_cast<char32_t>(c)));
}

TEST(ConfigureEditor, FeatureSwitchesFirstThenEverySectionWithKeysLeft) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  const EditorState state(editor);
  const auto& lines = state.lines();
  ASSERT_EQ(lines.size(), 92u);
  std::vector<std::string> headers;
  std::vector<std::string_view> featured;
  for (const EditorLine& line : lines) {
    if (line.kind == EditorLine::Kind::Header) headers.push_back(line.title);
    // A line and a row are numbered differently, since headers are lines too. `line.row` leads
    // from a line to its entry in rows().
    if (line.featured) featured.push_back(state.rows()[line.row].setting->key);
  }
  // pad, chorale and head_imu have no header of their own: their keys are among the features, and
  // a section with no keys left is dropped. A section such as policy, with some keys featured,
  // keeps a header for the others.
  EXPECT_EQ(headers, (std::vector<std::string>{"features", "bus", "control", "update_gate",
                                               "policy", "safety", "zorl_detector", "theremin",
                                               "audio", "media", "pad_imu_head_control"}));
  EXPECT_EQ(featured, (std::vector<std::string_view>{"policy.enabled",
                                                     "policy.mode",
                                                     "policy.voltage_adapt",
                                                     "safety.battery_empty_shutdown",
                                                     "safety.limp_fall",
                                                     "zorl_detector.enabled",
                                                     "chorale.accept",
                                                     "theremin.enabled",
                                                     "head_imu.enabled",
                                                     "audio.enabled",
                                                     "audio.greet",
                                                     "audio.pet_detect",
                                                     "media.source",
                                                     "media.quality",
                                                     "pad.a",
                                                     "pad.x",
                                                     "pad.lb",
                                                     "pad.rb",
                                                     "pad.dpad_down",
                                                     "pad_imu_head_control.enabled"}));
  EXPECT_EQ(state.selected(), 1u);
}

TEST(ConfigureEditor, TheSelectionRestsOnKeysAndStopsAtTheEnds) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  state.press(Key::of(Key::Code::up));
  EXPECT_EQ(state.selected(), 1u);
  select(state, "pad_imu_head_control.enabled");
  state.press(Key::of(U'j'));  // over the [bus] header
  EXPECT_EQ(selected_key(state), "bus.protocol");
  state.press(Key::of(U'k'));
  EXPECT_EQ(selected_key(state), "pad_imu_head_control.enabled");
  // A hundred steps are more than the list has lines, so this shows that the selection stops at
  // the end and does not wrap round to the top. The last of 92 lines has index 91.
  for (int i = 0; i < 100; ++i) state.press(Key::of(Key::Code::down));
  EXPECT_EQ(state.selected(), 91u);
  EXPECT_EQ(selected_key(state), "pad_imu_head_control.gain");
}

TEST(ConfigureEditor, SpaceTogglesSwitchesAndChoicesAndEditsTheRest) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  select(state, "policy.mode");
  state.press(Key::of(U' '));
  EXPECT_EQ(state.selected_row().value, "roller");
  state.press(Key::of(U' '));
  // An empty value together with `staged` means that the key is to be taken out of the file.
  // Toggling back to the default thus remains a change to save and does not undo the first one.
  EXPECT_EQ(state.selected_row().value, std::nullopt);  // walk is the default: staged back to it
  EXPECT_TRUE(state.selected_row().staged);

  select(state, "audio.pet_detect");
  std::vector<std::optional<std::string>> seen;
  for (int i = 0; i < 3; ++i) {
    state.press(Key::of(U' '));
    seen.push_back(state.selected_row().value);
  }
  // A switch whose default is unset has three states, so Space goes from unset to true, then
  // false, and back to unset. With only two states the user could not return to unset this way.
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"true", "false", std::nullopt}));

  select(state, "control.hz");
  state.press(Key::of(U' '));
  const Edit* box = std::get_if<Edit>(&state.mode());
  ASSERT_NE(box, nullptr);
  // The row has no value of its own at this point; the box is filled with the default so that the
  // user starts from what is in force.
  EXPECT_EQ(box->text, "50");
}

TEST(ConfigureEditor, TypedTextsThatDoNotReadStayInTheBoxWithTheRefusal) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  select(state, "control.hz");
  state.press(Key::of(Key::Code::enter));
  state.press(Key::of(U'c', true));  // Ctrl+C types a "c"
  state.press(Key::of(Key::Code::enter));
  const Edit* box = std::get_if<Edit>(&state.mode());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "50c");
  // The text is checked when Enter is pressed, not while typing. A refused text stays in the box
  // for correction, and nothing reaches the pending changes.
  EXPECT_EQ(box->error, "50c is not a whole number");
  EXPECT_TRUE(editor.pending().empty());
  // Two backspaces turn "50c" into "5", and the typed 5 makes it "55". Editing also clears the
  // error, so an old refusal does not stand beside a text it was not about.
  state.press(Key::of(Key::Code::backspace));
  state.press(Key::of(Key::Code::backspace));
  type(state, "5");
  EXPECT_EQ(std::get<Edit>(state.mode()).error, std::nullopt);
  state.press(Key::of(Key::Code::enter));
  EXPECT_TRUE(std::holds_alternative<gaitctl::configure::Browse>(state.mode()));
  EXPECT_EQ(state.selected_row().value, "55");
  EXPECT_EQ(gaitctl::configure::describe_key(state.selected_row()), "control.hz = 55");

  // Ctrl+C and a plain "f" do nothing in the list.
  const std::size_t selected = state.selected();
  // press() returns an outcome when the editor is to close and nullopt while it goes on, so Ctrl+C
  // does not end the program here.
  EXPECT_EQ(state.press(Key::of(U'c', true)), std::nullopt);
  state.press(Key::of(U'f'));
  EXPECT_TRUE(std::holds_alternative<gaitctl::configure::Browse>(state.mode()));
  EXPECT_EQ(state.selected(), selected);
}

TEST(ConfigureEditor, ResetOfAnUnsetKeyIsOneChangeToSave) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  // With nothing pending, q closes at once and asks nothing. The same key further down opens the
  // prompt, because a change is staged by then.
  EXPECT_EQ(state.press(Key::of(U'q')), Outcome::Quit);  // nothing pending
  select(state, "control.hz");
  // The file has no hz to remove, but the reset is still staged and counted, so q has to ask
  // before leaving.
  state.press(Key::of(U'u'));
  EXPECT_TRUE(state.selected_row().staged);
  EXPECT_EQ(gaitctl::configure::describe_key(state.selected_row()), "control.hz → default (50)");
  EXPECT_EQ(state.press(Key::of(U'q')), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ConfirmSave>(state.mode()));
  state.press(Key::of(Key::Code::escape));
  // Neither Escape closes the editor or drops the change: the prompt is there to take the `n`, and
  // that is what discards.
  EXPECT_EQ(state.press(Key::of(Key::Code::escape)), std::nullopt);
  EXPECT_EQ(state.press(Key::of(U'n')), Outcome::Discard);
}

TEST(ConfigureEditor, EnterTwiceOnAResolvedPathMakesItExplicit) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  select(state, "policy.walk");
  // auto_value is the path the program finds by itself while the key is unset. It is kept apart
  // from `value`, which would be written to the file.
  const std::optional<std::string> resolved = state.selected_row().auto_value;
  ASSERT_TRUE(resolved);
  state.press(Key::of(Key::Code::enter));
  EXPECT_EQ(std::get<Edit>(state.mode()).text, *resolved);
  // Confirming the box without typing is not treated as "no change": the path found so far becomes
  // a value of its own, which stays the same even if the automatic choice would later differ.
  state.press(Key::of(Key::Code::enter));
  EXPECT_TRUE(state.selected_row().staged);
  EXPECT_EQ(state.selected_row().value, resolved);
}

TEST(ConfigureEditor, SearchRanksNamesFirstAndFollowsTheHits) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  // The hits are line indices, best first, so reaching a key takes two steps: from the hit to its
  // line, and from the line to its row.
  const std::vector<std::size_t> hits = state.search_hits("hz");
  // A fatal check, because the loop below reads the first three hits without testing the size
  // again.
  ASSERT_GE(hits.size(), 3u);
  std::vector<std::string_view> best;
  for (std::size_t i = 0; i < 3; ++i)
    best.push_back(state.rows()[state.lines()[hits[i]].row].setting->key);
  // Keys named exactly "hz" come before one that merely contains it, which puts
  // update_gate.min_achieved_hz third.
  EXPECT_EQ(best, (std::vector<std::string_view>{"control.hz", "zorl_detector.hz",
                                                 "update_gate.min_achieved_hz"}));

  select(state, "audio.greet");
  // Kept because clearing the query must bring the selection back here, to where it stood before
  // the search.
  const std::size_t origin = state.selected();
  state.press(Key::of(U'f', true));
  type(state, "hz");
  // The selection moves to the best hit while the query is being typed, with no Enter needed.
  EXPECT_EQ(selected_key(state), "control.hz");
  state.press(Key::of(Key::Code::tab));
  EXPECT_EQ(selected_key(state), "zorl_detector.hz");
  state.press(Key::of(Key::Code::back_tab));
  // back_tab has already returned to the first hit, so up finds none before it and the selection
  // stays.
  state.press(Key::of(Key::Code::up));
  EXPECT_EQ(selected_key(state), "control.hz");
  type(state, "qqq");  // no match: the selection stays
  EXPECT_TRUE(state.search_hits("hzqqq").empty());
  EXPECT_EQ(selected_key(state), "control.hz");
  // Five backspaces empty the query "hzqqq". An empty query means no search, so the selection goes
  // back to its origin and does not stay on the last hit.
  for (int i = 0; i < 5; ++i) state.press(Key::of(Key::Code::backspace));
  EXPECT_EQ(state.selected(), origin);
  type(state, "gain");
  // Enter closes the search and keeps the hit selected, unlike clearing the query.
  state.press(Key::of(Key::Code::enter));
  EXPECT_EQ(selected_key(state), "policy.gain");
  EXPECT_TRUE(std::holds_alternative<gaitctl::configure::Browse>(state.mode()));
}

TEST(ConfigureEditor, TheListWindowAndTheSearchBox) {
  using gaitctl::configure::first_shown_line;
  // The arguments are the number of lines, the selected line and the height. A height of 36 leaves
  // 34 lines for the list, and half of that, 17, is kept above the selection: 50 - 17 = 33.
  EXPECT_EQ(first_shown_line(92, 50, 36), 33u);
  // Centring would give 90 - 17 = 73 and leave empty space below the last line, so the start is
  // held at 92 - 34 = 58.
  EXPECT_EQ(first_shown_line(92, 90, 36), 58u);
  EXPECT_EQ(first_shown_line(92, 1, 36), 0u);
  // Ten lines fit the window as a whole, so the list starts at 0 wherever the selection is.
  EXPECT_EQ(first_shown_line(10, 9, 36), 0u);
  // Even a height too small for the frame shows the selected line itself.
  EXPECT_EQ(first_shown_line(92, 5, 1), 5u);
  // The box is four columns narrower than the screen, but at least 20 and at most 60 wide: 22 - 4
  // = 18 is raised to 20, 100 - 4 = 96 is cut to 60, and 50 - 4 = 46 is used as it is.
  EXPECT_EQ(gaitctl::configure::search_box_width(22), 20);
  EXPECT_EQ(gaitctl::configure::search_box_width(100), 60);
  EXPECT_EQ(gaitctl::configure::search_box_width(50), 46);
}

TEST(ConfigureEditor, DaemonsOfChangedKeys) {
  struct Case {
    std::vector<std::string> keys;
    DaemonLists lists;
  };
  // The three lists hold the daemons to restart, those that can re-read the file when asked, and
  // those that pick it up by themselves. A daemon that must restart is left out of the second
  // list: policy.gain alone asks gaitd to reload, but together with policy.mode gaitd appears only
  // under restart. Keys of no known section, or without a dot, add nothing.
  const Case cases[] = {
      {{"pad.a", "pad_imu_head_control.gain"}, {{}, {}, {"joyd"}}},
      {{"media.quality", "control.hz"}, {{"gaitd", "visord"}, {}, {}}},
      {{"policy.gain"}, {{}, {"gaitd"}, {}}},
      {{"policy.gain", "policy.mode"}, {{"gaitd"}, {}, {}}},
      {{"head_imu.enabled", "pad.x", "zorl_detector.hz"}, {{"rangerd", "visord"}, {}, {"joyd"}}},
      {{"lights.on", "nodot"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.front());
    EXPECT_EQ(gaitctl::configure::daemon_lists(c.keys), c.lists);
  }
}

TEST(ConfigureEditor, ASaveThatNeedsARestartAsksFirst) {
  TempFolder folder("configure");
  edit::Editor editor = open_file(folder, "");
  EditorState state(editor);
  select(state, "policy.gain");
  state.press(Key::of(Key::Code::enter));
  // The box opens with the default 200 and typing appends to it, which is how 2005 gets into the
  // file.
  type(state, "5");
  state.press(Key::of(Key::Code::enter));
  state.press(Key::of(U'q'));
  EXPECT_EQ(state.press(Key::of(U'y')), std::nullopt);
  // The mode is RestartPrompt even though the second list is the one filled, so the same mode also
  // asks about a mere reload.
  const auto* prompt = std::get_if<RestartPrompt>(&state.mode());
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->lists, (DaemonLists{{}, {"gaitd"}, {}}));
  // Read while the question is still open: the save comes before it, and answering later cannot
  // lose the change.
  EXPECT_EQ(testing::file_text(folder / "gaitd.toml"), "[policy]\ngain = 2005\n");
  EXPECT_EQ(state.press(Key::of(U'q')), Outcome::Later);
}

}  // namespace
