/*
 * Prints the settings whose value differs from the default, as one line of JSON or as an aligned
 * table, without staging or saving anything. list_keys filters the rows first, and both forms of
 * output rely on that filter for a value being there.
 */
#include <fmt/format.h>
#include <gaitctl/configure/list_keys.hpp>
#include <gaitd_params/setting_rows.hpp>
#include <json/writer.hpp>

#include <algorithm>
#include <vector>

namespace gaitctl::configure {
namespace {

namespace edit = gaitd_params::edit;

// Each row must have a value, as it is dereferenced unchecked.
std::string json_line(const std::vector<edit::SettingRow>& rows) {
  std::string out = "[";
  for (const edit::SettingRow& row : rows) {
    // The opening bracket makes the size 1, so anything longer already holds an object.
    if (out.size() > 1) out += ',';
    const std::pair<std::string_view, std::string_view> members[] = {
        {"default", row.default_text},
        {"doc", row.setting->help},
        {"key", row.setting->key},
        {"value", *row.value},
    };
    out += '{';
    for (const auto& [name, text] : members) {
      // "default" is the first member, so it alone takes no comma; reordering the members must
      // keep this test in step.
      if (name != "default") out += ',';
      json::append_string(out, name);
      out += ':';
      json::append_string(out, text);
    }
    out += '}';
  }
  return out + "]";
}

}  // namespace

zorl::Result<void> list_keys(const std::filesystem::path& file, bool json) {
  auto editor = edit::Editor::open(file);
  if (!editor) return zorl::fail(editor.error());
  std::vector<edit::SettingRow> listed;
  for (edit::SettingRow& row : edit::setting_rows(*editor)) {
    if (row.value && row.differs) listed.push_back(std::move(row));
  }
  // Comes before the empty test, so that an empty list prints [] and not a sentence.
  if (json) {
    fmt::print("{}\n", json_line(listed));
    return {};
  }
  if (listed.empty()) {
    fmt::print("{} changes nothing — every value is the default\n", file.string());
    return {};
  }
  std::size_t width = 0;
  for (const edit::SettingRow& row : listed) width = std::max(width, row.setting->key.size());
  for (const edit::SettingRow& row : listed)
    fmt::print("{:{}}  {}  (default {})\n", row.setting->key, width, *row.value, row.default_text);
  fmt::print(
      "\n{} {} differ from the default. `sudo gaitctl configure` edits them; `u` reverts "
      "one.\n",
      listed.size(), listed.size() == 1 ? "key" : "keys");
  return {};
}

}  // namespace gaitctl::configure
