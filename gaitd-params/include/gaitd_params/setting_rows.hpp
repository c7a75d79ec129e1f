#pragma once
// The catalogue as the configure editor and its list show it: one row per
// key with its default, its value (staged, else as the file sets it) and, for
// an unset key without a default, what it resolves to; the next value of a
// toggle; the order of the sections.
//
// Pure over an editor, except that resolving reads the installed set's
// manifest; one thread at a time per editor.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd_params/edit.hpp"
#include "gaitd_params/settings.hpp"

namespace gaitd_params::edit {

struct SettingRow {
  std::string default_text;  // "unset" when the key has no default
  // The staged value, else the file's; none when the key is unset or staged
  // back to its default.
  std::optional<std::string> value;
  // What an unset key without a default resolves to.
  std::optional<std::string> auto_value;
  // The value differs from the default as a value, not as a text: 1.0 written
  // as "1" is still the default.
  bool differs = false;
  bool staged = false;  // the editor holds a change for the key
  const Setting* setting = nullptr;
};

// Every catalogue key, in catalogue order.
std::vector<SettingRow> setting_rows(const Editor& editor);

// What SPACE sets: a switch flips, an optional switch cycles unset, "true",
// "false", unset, a choice steps to the next (wrapping; the second when the
// current one is not a choice). None for every other kind.
std::optional<std::string> toggled_text(const SettingRow& row);

// The catalogue's sections in order of first appearance.
std::vector<std::string_view> sections();

}  // namespace gaitd_params::edit
