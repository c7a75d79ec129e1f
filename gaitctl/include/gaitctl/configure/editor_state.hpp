#pragma once
// The configure editor without its screen: the list of header and key lines,
// the selection, the mode with what it holds, the status message, and what
// each key press does, down to the save and the choice between restarting
// now and later.
//
// Owned by the screen thread; it changes the parameter editor it is given.
// A save blocks on the writers' lock and the file.
#include <gaitd_params/edit.hpp>
#include <gaitd_params/setting_rows.hpp>
#include <terminal/events.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gaitctl/configure/apply_plan.hpp"

namespace gaitctl::configure {

namespace edit = gaitd_params::edit;

struct EditorLine {
  enum class Kind { Header, Item };
  Kind kind = Kind::Item;
  std::string title;      // Header
  std::size_t row = 0;    // Item: index into the rows
  bool featured = false;  // Item under the "features" header
};

// "features" with every feature switch, then each section with its other keys.
std::vector<EditorLine> editor_lines(const std::vector<edit::SettingRow>& rows);

struct Browse {};
struct Edit {
  std::string text;
  std::optional<std::string> error;
};
struct Search {
  std::string query;
  std::size_t origin = 0;  // the line selected when the search began
  std::size_t hit = 0;
};
struct ConfirmSave {};
struct RestartPrompt {
  DaemonLists lists;
};
using EditorMode = std::variant<Browse, Edit, Search, ConfirmSave, RestartPrompt>;

// How the key loop ended. `Saved`, `DoIt` and `Later` follow a successful
// write.
enum class Outcome { Quit, Discard, Saved, DoIt, Later };

// The text the edit box starts with.
std::string edit_start_text(const edit::SettingRow& row);
// "key = value" or "key → default (text)" for a staged key; none otherwise.
std::optional<std::string> describe_key(const edit::SettingRow& row);

class EditorState {
 public:
  explicit EditorState(edit::Editor& editor);

  // Acts on one key press; an outcome ends the loop.
  std::optional<Outcome> press(const terminal::Key& key);

  const edit::Editor& editor() const { return editor_; }
  const std::vector<edit::SettingRow>& rows() const { return rows_; }
  const std::vector<EditorLine>& lines() const { return lines_; }
  std::size_t selected() const { return selected_; }
  const EditorMode& mode() const { return mode_; }
  const std::optional<std::string>& status() const { return status_; }
  const edit::SettingRow& selected_row() const { return rows_[lines_[selected_].row]; }
  // Lines of the current query's hits, best first.
  std::vector<std::size_t> search_hits(std::string_view query) const;

 private:
  std::optional<Outcome> browse(const terminal::Key& key);
  std::optional<Outcome> edit(Edit& box, const terminal::Key& key);
  void search(Search& search, const terminal::Key& key);
  std::optional<Outcome> confirm(const terminal::Key& key);
  std::optional<Outcome> save();
  void move(int step);
  void refresh() { rows_ = edit::setting_rows(editor_); }
  // The text through the editor; its refusal, if any.
  std::optional<std::string> apply(std::string_view text);

  edit::Editor& editor_;
  std::vector<edit::SettingRow> rows_;
  std::vector<EditorLine> lines_;
  std::size_t selected_ = 0;
  EditorMode mode_;
  std::optional<std::string> status_;
};

}  // namespace gaitctl::configure
