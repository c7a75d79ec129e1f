#pragma once
// How the update subsystem writes its record files: never in place. The
// record goes to a temporary sibling, is flushed to the disk and is then
// renamed over the target, so a reader finds the whole old record or the
// whole new one. Two writers of one record must be serialised by the caller.
// Any thread; blocks on the disk.

#include <filesystem>
#include <nlohmann/json.hpp>

#include "corvane/error.hpp"

namespace corvane::update {

inline constexpr const char* record_invalid = "更新记录无效";
inline constexpr const char* record_not_saved = "无法保存更新记录";
inline constexpr const char* record_not_replaced = "无法原子保存更新记录";

// Renames `source` over `target` (an existing target is replaced) and
// returns once the file and the rename are on the disk. Fails with
// `record_not_replaced`; the source stays where it was when the rename did
// not happen.
Result<void> replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// The temporary sibling of a record: its last extension replaced by
// "json.part" ("x.prepared.json" -> "x.prepared.json.part").
std::filesystem::path record_temporary(const std::filesystem::path& target);

// Writes `record` compactly to `target`. Fails with `record_invalid` (text
// that is not UTF-8), `record_not_saved` (the temporary file not created,
// written or flushed: the target is untouched and the temporary file stays)
// or the message of `replace_file`.
Result<void> write_record(const std::filesystem::path& target,
                          const nlohmann::ordered_json& record);

}  // namespace corvane::update
