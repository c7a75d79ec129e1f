#pragma once
// Adding, replacing and removing one-shot skills of the [[policy.skill]]
// table, written as [[policy.skill]] blocks so the rest of the file and the
// other entries stay as the operator wrote them.
//
// Each operation holds the writers' lock (params_lock.hpp) from before it
// reads the file until its write is done, so its read-change-write is atomic
// against every other writer. They block on file input, output and the lock,
// which they wait for without a time limit. Any thread; failures are display
// texts, the editor's, lock's and write's passed on unchanged.
#include <filesystem>
#include <string_view>

#include "gaitd_params/policy.hpp"
#include "zorl/error.hpp"

namespace gaitd_params::edit {

// Removes every entry named `name`. True when one was removed and the file
// written; false, with nothing written, when none carries the name.
zorl::Result<bool> remove_skill_entry(const std::filesystem::path& path, std::string_view name);

// Writes `skill` as an entry holding only what differs from an entry's
// defaults (an unwind without a positive unwind_s is not kept). It takes the
// place of the first entry of its name and the later entries of that name
// go, so the table holds it once; a new name is appended after the last
// entry, adding [policy] when absent. Fails with "{name}: is driven by the
// robot itself and cannot be a table entry" for sit_toggle and ground_pick,
// "[policy] is not a table", or "[[policy.skill]] is not a table array".
zorl::Result<void> upsert_skill_entry(const std::filesystem::path& path, const SkillDef& skill);

}  // namespace gaitd_params::edit
