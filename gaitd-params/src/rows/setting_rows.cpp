/*
 * Builds one row per registry setting from the editor's staged edits, the file's own values and
 * the defaults. A staged edit hides the file's value, and a row with neither a value nor a default
 * gets its resolved text instead. toggled_text then works from a finished row and returns the next
 * text without changing anything.
 */
#include "gaitd_params/setting_rows.hpp"

#include <algorithm>

#include "gaitd_params/auto_text.hpp"
#include "gaitd_params/value_text.hpp"

namespace gaitd_params::edit {
namespace {

struct Value {
  std::optional<TomlValue> value;
  bool staged = false;
};

Value current_value(const Editor& editor, std::string_view key) {
  const auto& pending = editor.pending();
  if (const auto found = pending.find(std::string(key)); found != pending.end()) {
    // A pending entry without a node is a staged removal: no value, yet staged, so the file's
    // value must not show through.
    if (!found->second) return {std::nullopt, true};
    return {staged_value(*found->second), true};
  }
  return {file_value(editor, key), false};
}

}  // namespace

std::vector<SettingRow> setting_rows(const Editor& editor) {
  std::optional<AutoValues> resolved;  // read once, when a row needs it
  std::vector<SettingRow> rows;
  rows.reserve(REGISTRY.size());
  for (const Setting& setting : REGISTRY) {
    SettingRow row;
    row.setting = &setting;
    row.default_text = editor.default_text(setting.key);
    const Value current = current_value(editor, setting.key);
    row.staged = current.staged;
    if (current.value) {
      row.value = value_text(*current.value);
      const records::Node* default_value = editor.default_value(setting.key);
      // A set value with no default to compare against counts as differing.
      row.differs = !default_value || !same_value(current.value->node, *default_value);
    } else if (row.default_text == "unset") {
      if (!resolved) resolved.emplace(editor);
      row.auto_value = resolved->text(setting.key);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> toggled_text(const SettingRow& row) {
  const std::string& current = row.value ? *row.value : row.default_text;
  switch (row.setting->kind) {
    case SettingKind::Bool:
      return current == "true" ? "false" : "true";
    case SettingKind::OptionalBool:
      // The cycle is unset, "true", "false", then unset again.
      if (!row.value) return "true";
      return *row.value == "true" ? "false" : "unset";
    case SettingKind::Choice: {
      const auto& choices = row.setting->choices;
      if (choices.empty()) return std::nullopt;
      const auto at = std::find(choices.begin(), choices.end(), current);
      // A text that is not among the choices is treated as if the first were current, so the
      // second comes next, or the only one when there is just one.
      if (at == choices.end()) return std::string(choices[choices.size() > 1 ? 1 : 0]);
      const auto next = at + 1 == choices.end() ? choices.begin() : at + 1;
      return std::string(*next);
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::string_view> sections() {
  std::vector<std::string_view> names;
  for (const Setting& setting : REGISTRY) {
    // Compares with the last name only, so settings of one section must be adjacent in the
    // registry or the name appears twice.
    if (names.empty() || names.back() != setting.section()) names.push_back(setting.section());
  }
  return names;
}

}  // namespace gaitd_params::edit
