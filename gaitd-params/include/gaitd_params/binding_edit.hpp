#pragma once
// Changes of one catalogue key or a few, for the daemon's API server and the
// terminal tool's pad and policy commands: a gamepad button's skill, the
// models of the policy slots; and the reading of the button bindings.
//
// The edits open an editor without the lock and hold the writers' lock only
// while saving, which reads the file again, so a change another writer made in
// between survives. They block on file input, output and the lock, which they
// wait for without a time limit. Any thread; failures are display texts.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "gaitd_params/pad.hpp"
#include "gaitd_params/slot_id.hpp"
#include "zorl/error.hpp"

namespace gaitd_params {

namespace edit {

struct PadBinding {
  std::string_view button;
  std::string_view skill;
};

// Binds each button to its skill, in one save: nothing is written unless
// every binding stages. A button's default binding removes its key. Fails
// with "pad.{button} is not a key gaitd knows", the reading texts of the
// catalogue, or the editor's texts.
zorl::Result<void> set_pad_bindings(const std::filesystem::path& path,
                                    std::span<const PadBinding> bindings);
inline zorl::Result<void> set_pad_binding(const std::filesystem::path& path,
                                          std::string_view button, std::string_view skill) {
  const PadBinding binding{button, skill};
  return set_pad_bindings(path, {&binding, 1});
}

// Points each slot (one, or all seven in slot order) at `model`; without a
// model the slot keys are removed, so the robot's own models are used. True
// when the file changed; when it would not, nothing is locked or written.
// Fails with "{key}: {error}" when a value does not read, before anything is
// written, or with the editor's texts.
zorl::Result<bool> set_policy_slots(const std::filesystem::path& path,
                                    std::span<const SlotId> slots,
                                    const std::optional<std::filesystem::path>& model);

}  // namespace edit

// The file's button bindings, read as strictly as an editor reads the file (a
// missing file gives the defaults). Takes no lock, logs nothing. Fails with
// "cannot read {path}: {error}" or "{path}: {reader's text}".
zorl::Result<PadParams> read_path(const std::filesystem::path& path);

}  // namespace gaitd_params
