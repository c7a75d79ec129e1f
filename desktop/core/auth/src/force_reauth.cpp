#include "corvane/auth/force_reauth.hpp"

#include <fstream>
#include <system_error>

namespace corvane::auth {

std::optional<std::filesystem::path> force_reauth_path(const platform::KnownFolders& folders) {
  const auto dir = folders.data_dir();
  if (!dir) return std::nullopt;
  return *dir / "force_reauth";
}

bool take_force_reauth(const platform::KnownFolders& folders) {
  const auto path = force_reauth_path(folders);
  std::error_code error;
  if (!path || !std::filesystem::exists(*path, error)) return false;
  std::filesystem::remove(*path, error);
  return true;
}

void mark_force_reauth(const platform::KnownFolders& folders) {
  const auto path = force_reauth_path(folders);
  if (!path) return;
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  std::ofstream(*path, std::ios::binary | std::ios::trunc) << '1';
}

}  // namespace corvane::auth
