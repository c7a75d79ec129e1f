#include "corvane/platform/linux/xdg_folders.hpp"

#include <cstdlib>
#include <fstream>

namespace corvane::platform::linux_desktop {

Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return corvane::fail("HOME is not set");
  return std::filesystem::path(home) / fallback;
}

Result<std::filesystem::path> XdgFolders::data_dir() const {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (base) *base /= app_id_;
  return base;
}

Result<std::filesystem::path> XdgFolders::local_dir() const {
  auto base = xdg_base("XDG_STATE_HOME", ".local/state");
  if (base) *base /= app_id_;
  return base;
}

Result<std::filesystem::path> XdgFolders::downloads_dir() const {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return corvane::fail("HOME is not set");
  const auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (config) {
    std::ifstream dirs(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
      constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
      if (!line.starts_with(key) || !line.ends_with('"')) continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.starts_with("$HOME")) value = home + value.substr(5);
      if (value.starts_with('/')) return std::filesystem::path(value);
    }
  }
  return std::filesystem::path(home) / "Downloads";
}

Result<std::filesystem::path> XdgFolders::resource_dir() const {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return corvane::fail(error.message());
  return program.parent_path();
}

}  // namespace corvane::platform::linux_desktop
