/*
 * Maps a scope to its folder on disk, creating what is missing. data_dir gives the module's root,
 * and model_dir nests account, device, job and model version below it, so that each version has a
 * folder of its own.
 */
#include <system_error>

#include "corvane/printer3d/guard.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "corvane/sha256.hpp"

namespace corvane::printer3d {
namespace {

bool make_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A file standing at the name is no folder to keep anything in.
  return !error && std::filesystem::is_directory(folder, error);
}

}  // namespace

Result<std::filesystem::path> data_dir(const platform::KnownFolders& folders) {
  const auto program = folders.data_dir();
  if (!program) return corvane::fail(data_dir_unknown);
  auto root = *program / "printer3d";
  if (!make_folders(root)) return corvane::fail(root_not_created);
  return root;
}

// An error, such as a missing path, yields false and does not throw.
bool regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string hashed_segment(std::string_view identifier) {
  return sha256_hex(identifier);
}

Result<std::filesystem::path> model_dir(const platform::KnownFolders& folders, const Scope& scope) {
  // Comes before any folder is made, because jobId enters the path as it stands.
  if (auto valid = validate_scope(scope, true); !valid) return std::unexpected(valid.error());
  auto root = data_dir(folders);
  if (!root) return root;
  // Hashing turns account and device identifiers into hex names of fixed length, whatever
  // characters they hold. Version 7 ends in "model-7".
  auto folder = *root / hashed_segment(scope.accountUuid) / hashed_segment(scope.deviceId) /
                scope.jobId / ("model-" + std::to_string(scope.modelVersion));
  if (!make_folders(folder)) return corvane::fail(model_dir_not_created);
  return folder;
}

}  // namespace corvane::printer3d
