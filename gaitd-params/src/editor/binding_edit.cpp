/*
 * Changes pad bindings and policy slots in a parameter file through the Editor, and reads the pad
 * parameters back. Both setters open the file, look up a catalogue row for each key, stage the new
 * values and save once at the end. An error before that save returns with nothing written.
 */
#include "gaitd_params/binding_edit.hpp"

#include <string>

#include "editor/strict_file.hpp"
#include "gaitd_params/edit.hpp"

namespace gaitd_params {
namespace edit {
namespace {

// On success the pointer is not null, so callers can dereference it after checking the result.
zorl::Result<const Setting*> catalogue_row(const std::string& key) {
  const Setting* setting = find_setting(key);
  if (!setting) return zorl::fail(key + " is not a key gaitd knows");
  return setting;
}

}  // namespace

zorl::Result<void> set_pad_bindings(const std::filesystem::path& path,
                                    std::span<const PadBinding> bindings) {
  auto editor = Editor::open(path);
  if (!editor) return zorl::fail(editor.error());
  for (const PadBinding& binding : bindings) {
    auto setting = catalogue_row("pad." + std::string(binding.button));
    if (!setting) return zorl::fail(setting.error());
    if (auto staged = editor->stage(**setting, binding.skill); !staged) return staged;
  }
  return editor->save();
}

zorl::Result<bool> set_policy_slots(const std::filesystem::path& path,
                                    std::span<const SlotId> slots,
                                    const std::optional<std::filesystem::path>& model) {
  auto editor = Editor::open(path);
  if (!editor) return zorl::fail(editor.error());
  // Rendered before anything is staged, to compare with the text afterwards.
  const std::string before = editor->render();
  // "unset" is also the text stage compares with for a key without a default, so such a slot goes
  // back to its default.
  const std::string value = model ? model->string() : "unset";
  for (SlotId slot : slots) {
    const std::string key = "policy." + std::string(slot.name());
    auto setting = catalogue_row(key);
    if (!setting) return zorl::fail(setting.error());
    if (auto staged = editor->stage(**setting, value); !staged)
      return zorl::fail(staged.error().context(key));
  }
  // The same text means no write, and false tells the caller that nothing changed.
  if (editor->render() == before) return false;
  if (auto saved = editor->save(); !saved) return zorl::fail(saved.error());
  return true;
}

}  // namespace edit

zorl::Result<PadParams> read_path(const std::filesystem::path& path) {
  auto file = read_strict_file(path);
  if (!file) return zorl::fail(file.error());
  return file->params.pad;
}

}  // namespace gaitd_params
