#pragma once
// Where the 3D-print workflow keeps its files, and the two primitives every
// file there goes through. One folder per model version of a box task:
//
//   <data>/printer3d/<sha256 hex of account>/<sha256 hex of device>/<job>/model-<version>/
//
// Identifiers other than the job (safe by `validate_scope`) never become
// folder names themselves. "status.json" in that folder holds the model's
// status record. Nothing here deletes anything.
//
// Ordinary blocking file calls, from any thread. Two writers of one file
// must be kept apart by the caller (the one admitted local job writes its
// model's status; `printer_status` repairs it only under the job lock).

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/printer3d/request.hpp"

namespace corvane::printer3d {

inline constexpr const char* data_dir_unknown = "无法找到应用数据目录";
inline constexpr const char* root_not_created = "无法创建本地打印目录";
inline constexpr const char* model_dir_not_created = "无法创建模型版本目录";
inline constexpr const char* file_not_ready = "本地任务数据尚未就绪";
inline constexpr const char* file_unreadable = "无法读取本地任务";
inline constexpr const char* file_too_large = "本地任务数据过大";
inline constexpr const char* file_damaged = "本地任务数据损坏，请重新准备模型";
inline constexpr const char* file_not_saved = "无法保存任务数据";
inline constexpr const char* file_not_written = "无法写入任务数据";

// The largest JSON file read; one of exactly this size is accepted.
inline constexpr std::uintmax_t json_file_limit = 4 * 1024 * 1024;

inline constexpr std::string_view status_file = "status.json";

// The program's data folder joined with "printer3d", created with every
// missing parent on each call. Fails with `data_dir_unknown` or
// `root_not_created`.
Result<std::filesystem::path> data_dir(const platform::KnownFolders& folders);

// Whether a regular file stands at `path` (links followed); false when that
// cannot be told.
bool regular_file(const std::filesystem::path& path);

// 64 lower-case hexadecimal digits of the SHA-256 of the identifier's bytes.
std::string hashed_segment(std::string_view identifier);

// The scope's model-version folder, created with every missing parent.
// Checks the scope for a model first (`scope_invalid`), then fails as
// `data_dir` does or with `model_dir_not_created`.
Result<std::filesystem::path> model_dir(const platform::KnownFolders& folders, const Scope& scope);

// One JSON value of any type from a regular file of at most
// `json_file_limit` bytes, the size judged before anything is parsed; only
// white space may follow the value. Fails with `file_not_ready` (cannot be
// opened, missing too), `file_unreadable` (no metadata, not a regular file,
// read error), `file_too_large` or `file_damaged`.
Result<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Writes `value` compactly with object members in ascending byte order to
// the target's sibling with the extension "json.tmp" (status.json ->
// status.json.tmp, request-x.json -> request-x.json.tmp), flushes it and
// renames it over the target, so a reader sees the whole old file or the
// whole new one. The temporary file is opened without following a link.
// Fails with `file_not_saved` (not serialisable, the rename failed: the
// temporary file stays and the target keeps its old content) or
// `file_not_written` (the temporary file could not be written).
Result<void> write_json_atomic(const std::filesystem::path& path, const nlohmann::json& value);

// The record a model has before anything was stored, and whenever its
// status cannot be read.
nlohmann::json default_status();

// "downloading", "preparing" or "slicing": a local job should be running.
bool busy_phase(const nlohmann::json& status);

// The content of "status.json" in the model folder, or the default record
// when it cannot be read for any reason. Never fails.
nlohmann::json read_status(const std::filesystem::path& model_folder);

// Stores the members of `patch` into the current record (members it does
// not name keep their values; a current record or patch that is no object
// is written back unchanged) and returns the record as written, or the
// message of `write_json_atomic`.
Result<nlohmann::json> write_status(const std::filesystem::path& model_folder,
                                    const nlohmann::json& patch);

}  // namespace corvane::printer3d
