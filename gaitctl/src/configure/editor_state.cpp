/*
 * Works as a state machine for editing settings by key: press() hands a key to the handler of the
 * current mode. Browse leads to Edit, Search or ConfirmSave, and a successful save that calls for
 * a restart or reload leads to RestartPrompt. Changes are staged in the edit::Editor and written
 * in save(). The list lines hold indexes into rows_, and selected_ is an index into lines_, not
 * into rows_. A returned Outcome tells the caller to stop; nullopt asks for the next key.
 */
#include <gaitctl/configure/editor_state.hpp>
#include <zorl/utf8.hpp>

#include <algorithm>

namespace gaitctl::configure {
namespace {

using terminal::Key;

// Removes the last whole UTF-8 character.
void pop_utf8(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Continuation bytes look like 10xxxxxx, so popping goes on until some other byte has been
    // removed. For "é" (c3 a9), a9 & c0 is 80 and the loop continues; c3 & c0 is c0 and it stops.
    if ((byte & 0xc0) != 0x80) return;
  }
}

bool is(const Key& key, Key::Code code) {
  return key.code == code;
}

// A plain letter or sign, without Ctrl or Alt.
bool is_plain(const Key& key, char32_t c) {
  return key.code == Key::Code::character && key.character == c && !key.ctrl && !key.alt;
}

bool is_ctrl_f(const Key& key) {
  return key.code == Key::Code::character && key.ctrl &&
         (key.character == U'f' || key.character == U'F');
}

}  // namespace

// Featured rows go under "features" and are skipped in their own sections, so a row has at most
// one line. A row that is not featured and whose section edit::sections() does not name gets no
// line. The 0 in a header is only a filler.
std::vector<EditorLine> editor_lines(const std::vector<edit::SettingRow>& rows) {
  std::vector<EditorLine> lines{{EditorLine::Kind::Header, "features", 0, false}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].setting->featured) lines.push_back({EditorLine::Kind::Item, {}, i, true});
  }
  for (std::string_view section : edit::sections()) {
    bool headed = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const gaitd_params::Setting& setting = *rows[i].setting;
      if (setting.featured || setting.section() != section) continue;
      // The header waits for the first matching row, so a section without one shows no heading.
      if (!headed) lines.push_back({EditorLine::Kind::Header, std::string(section), 0, false});
      headed = true;
      lines.push_back({EditorLine::Kind::Item, {}, i, false});
    }
  }
  return lines;
}

std::string edit_start_text(const edit::SettingRow& row) {
  // A value that equals the default gives way to the automatic one: with auto "4", a differing "6"
  // starts the box at "6", otherwise at "4".
  if (row.auto_value) return row.value && row.differs ? *row.value : *row.auto_value;
  return row.value.value_or(row.default_text);
}

// Gives text for staged rows only; a staged row without a value is a return to the default.
std::optional<std::string> describe_key(const edit::SettingRow& row) {
  if (!row.staged) return std::nullopt;
  const std::string_view key = row.setting->key;
  if (row.value) return std::string(key) + " = " + *row.value;
  return std::string(key) + " → default (" + row.default_text + ")";
}

EditorState::EditorState(edit::Editor& editor)
    : editor_(editor), rows_(edit::setting_rows(editor)), lines_(editor_lines(rows_)) {
  const auto first = std::find_if(lines_.begin(), lines_.end(), [](const EditorLine& line) {
    return line.kind == EditorLine::Kind::Item;
  });
  selected_ = static_cast<std::size_t>(first - lines_.begin());
}

std::optional<Outcome> EditorState::press(const Key& key) {
  // A status message lasts until the next key.
  status_.reset();
  if (std::holds_alternative<Browse>(mode_)) return browse(key);
  if (Edit* box = std::get_if<Edit>(&mode_)) return edit(*box, key);
  if (Search* query = std::get_if<Search>(&mode_)) {
    search(*query, key);
    return std::nullopt;
  }
  if (std::holds_alternative<ConfirmSave>(mode_)) return confirm(key);
  // Only the restart prompt is left here. The file is already written, so Later merely puts off
  // applying it.
  if (is(key, Key::Code::enter) || is_plain(key, U'y')) return Outcome::DoIt;
  if (is(key, Key::Code::escape) || is_plain(key, U'n') || is_plain(key, U'q'))
    return Outcome::Later;
  return std::nullopt;
}

std::optional<Outcome> EditorState::browse(const Key& key) {
  const edit::SettingRow& row = selected_row();
  if (is(key, Key::Code::up) || is_plain(key, U'k')) {
    move(-1);
  } else if (is(key, Key::Code::down) || is_plain(key, U'j')) {
    move(1);
  } else if (is(key, Key::Code::enter)) {
    mode_ = Edit{edit_start_text(row), std::nullopt};
  } else if (is_plain(key, U' ')) {
    // A setting that has no toggled text opens the edit box instead, just as ENTER does.
    if (auto toggled = edit::toggled_text(row)) {
      status_ = apply(*toggled);
    } else {
      mode_ = Edit{edit_start_text(row), std::nullopt};
    }
  } else if (is_plain(key, U'u') || is_plain(key, U'd')) {
    editor_.stage_default(*row.setting);
    refresh();
  } else if (is_ctrl_f(key)) {
    // Keeps the present line as the origin, so that emptying the query can bring the selection
    // back.
    mode_ = Search{{}, selected_, 0};
  } else if (is_plain(key, U'q') || is(key, Key::Code::escape)) {
    if (editor_.pending().empty()) return Outcome::Quit;
    mode_ = ConfirmSave{};
  }
  return std::nullopt;
}

std::optional<Outcome> EditorState::edit(Edit& box, const Key& key) {
  if (is(key, Key::Code::character)) {
    zorl::append_utf8(box.text, key.character);
    box.error.reset();
  } else if (is(key, Key::Code::backspace)) {
    pop_utf8(box.text);
    box.error.reset();
  } else if (is(key, Key::Code::enter)) {
    // A refusal keeps the box open with its text, so the user can correct it.
    if (auto refused = apply(box.text)) {
      box.error = std::move(refused);
    } else {
      // The box lives inside mode_, so this assignment ends its life; it must not be touched
      // afterwards.
      mode_ = Browse{};
    }
  } else if (is(key, Key::Code::escape)) {
    mode_ = Browse{};
  }
  return std::nullopt;
}

void EditorState::search(Search& search, const Key& key) {
  // ENTER and ESC both keep the selected hit. The return is needed because `search` refers into
  // the mode just replaced.
  if (is(key, Key::Code::enter) || is(key, Key::Code::escape) || is_ctrl_f(key)) {
    mode_ = Browse{};
    return;
  }
  if (is(key, Key::Code::character) && !key.ctrl) {
    zorl::append_utf8(search.query, key.character);
    search.hit = 0;
  } else if (is(key, Key::Code::backspace)) {
    pop_utf8(search.query);
    search.hit = 0;
  } else if (is(key, Key::Code::down) || is(key, Key::Code::tab)) {
    // May step past the last hit; the clamp below brings it back. With 3 hits, hit 2 becomes 3 and
    // then 2 again.
    ++search.hit;
  } else if ((is(key, Key::Code::up) || is(key, Key::Code::back_tab)) && search.hit > 0) {
    --search.hit;
  }
  if (search.query.empty()) {
    selected_ = search.origin;
    return;
  }
  const std::vector<std::size_t> hits = search_hits(search.query);
  // Without a match the selection stays where it was.
  if (hits.empty()) return;
  search.hit = std::min(search.hit, hits.size() - 1);
  selected_ = hits[search.hit];
}

// Discard ends the editor without writing; ESC goes back to browsing with the changes still
// staged.
std::optional<Outcome> EditorState::confirm(const Key& key) {
  if (is(key, Key::Code::enter) || is_plain(key, U'y')) return save();
  if (is_plain(key, U'n')) return Outcome::Discard;
  if (is(key, Key::Code::escape)) mode_ = Browse{};
  return std::nullopt;
}

std::optional<Outcome> EditorState::save() {
  // The keys are collected while the changes are still pending, because the prompt needs them
  // after the save.
  std::vector<std::string> keys;
  for (const auto& [key, change] : editor_.pending()) keys.push_back(key);
  DaemonLists lists = daemon_lists(keys);
  auto saved = editor_.save();
  refresh();
  if (!saved) {
    status_ = saved.error().text;
    mode_ = Browse{};
    return std::nullopt;
  }
  // With no daemon to restart or reload there is nothing to ask.
  if (lists.restart.empty() && lists.reload.empty()) return Outcome::Saved;
  mode_ = RestartPrompt{std::move(lists)};
  return std::nullopt;
}

void EditorState::move(int step) {
  for (std::size_t at = selected_;;) {
    // Testing before stepping keeps the unsigned index from wrapping. From item 1 below header 0,
    // a step up visits 0, finds no item and returns with the selection still on 1.
    if (step < 0 ? at == 0 : at + 1 >= lines_.size()) return;
    at = step < 0 ? at - 1 : at + 1;
    if (lines_[at].kind == EditorLine::Kind::Item) {
      selected_ = at;
      return;
    }
  }
}

// Returns the refusal text, or nullopt when the change was staged; browse() shows it as the
// status, edit() in its box.
std::optional<std::string> EditorState::apply(std::string_view text) {
  auto staged = editor_.stage(*selected_row().setting, text);
  if (!staged) return staged.error().text;
  refresh();
  return std::nullopt;
}

}  // namespace gaitctl::configure
