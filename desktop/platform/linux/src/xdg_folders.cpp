/*
 * Resolves the user's standard folders from the environment and, for folders such as Music or
 * Desktop, from user-dirs.dirs. `base_dir` maps each kind to one of two lookups, `xdg_base` for a
 * variable with a fallback under HOME and `xdg_user_dir` for the configured names, or to a special
 * case of its own. Paths are only computed: no folder is created or checked for existence.
 */
#include "corvane/platform/linux/xdg_folders.hpp"

#include <cstdlib>
#include <fstream>

namespace corvane::platform::linux_desktop {

Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback) {
  // An empty or relative value counts as unset. With XDG_CACHE_HOME set to `cache`, the result is
  // `.cache` under HOME.
  if (const char* value = std::getenv(variable); value && *value == '/')
    return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return corvane::fail("HOME is not set");
  // `fallback` must be relative, since joining an absolute path would replace HOME.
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

Result<std::filesystem::path> xdg_user_dir(std::string_view key, const char* fallback) {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return corvane::fail("HOME is not set");
  const auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  // Without a readable file or a usable line, the search falls through to `fallback` under HOME.
  if (config) {
    std::ifstream dirs(*config / "user-dirs.dirs");
    const std::string prefix = std::string(key) + "=\"";
    std::string line;
    while (std::getline(dirs, line)) {
      if (!line.starts_with(prefix) || !line.ends_with('"')) continue;
      // `XDG_MUSIC_DIR="$HOME/Songs"` yields `$HOME/Songs`, and with HOME at /home/user the next
      // step makes it /home/user/Songs. When the line is the prefix alone, its one quote passes
      // both tests; the length wraps to the largest value, and substr gives an empty string that
      // the absolute check rejects.
      std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      if (value.starts_with("$HOME")) value = home + value.substr(5);
      if (value.starts_with('/')) return std::filesystem::path(value);
    }
  }
  return std::filesystem::path(home) / fallback;
}

Result<std::filesystem::path> XdgFolders::downloads_dir() const {
  return xdg_user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

Result<std::filesystem::path> XdgFolders::base_dir(BaseDirectory kind) const {
  // Adds the application's own folder and hands an error through unchanged.
  const auto own = [this](Result<std::filesystem::path> base) {
    if (base) *base /= app_id_;
    return base;
  };
  switch (kind) {
    case BaseDirectory::audio:
      return xdg_user_dir("XDG_MUSIC_DIR", "Music");
    case BaseDirectory::cache:
      return xdg_base("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::config:
      return xdg_base("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return xdg_base("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::document:
      return xdg_user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::download:
      return downloads_dir();
    case BaseDirectory::picture:
      return xdg_user_dir("XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::public_share:
      return xdg_user_dir("XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::video:
      return xdg_user_dir("XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::resource:
      return resource_dir();
    case BaseDirectory::temp: {
      // This case does not fail: an unset or relative TMPDIR gives /tmp.
      const char* temp = std::getenv("TMPDIR");
      return std::filesystem::path(temp && *temp == '/' ? temp : "/tmp");
    }
    case BaseDirectory::app_config:
      return own(xdg_base("XDG_CONFIG_HOME", ".config"));
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return data_dir();
    case BaseDirectory::app_cache:
      return own(xdg_base("XDG_CACHE_HOME", ".cache"));
    case BaseDirectory::app_log: {
      auto logs = local_dir();
      if (logs) *logs /= "logs";
      return logs;
    }
    case BaseDirectory::desktop:
      return xdg_user_dir("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::executable:
      return xdg_base("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::font: {
      auto fonts = xdg_base("XDG_DATA_HOME", ".local/share");
      if (fonts) *fonts /= "fonts";
      return fonts;
    }
    case BaseDirectory::home:
      // The fallback is not used here: an absolute HOME is returned at once, and otherwise the
      // second look at HOME fails.
      return xdg_base("HOME", "");
    case BaseDirectory::runtime: {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      // A runtime folder has no substitute under HOME, so a missing or relative value is an error.
      if (!runtime || *runtime != '/') return corvane::fail("unknown path");
      return std::filesystem::path(runtime);
    }
    case BaseDirectory::template_files:
      return xdg_user_dir("XDG_TEMPLATES_DIR", "Templates");
  }
  // Reached only by a value outside the listed kinds, as each case returns.
  return corvane::fail("unknown path");
}

Result<std::filesystem::path> XdgFolders::resource_dir() const {
  std::error_code error;
  // The link gives the running binary's own path, whatever the working directory or the name it
  // was started by.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return corvane::fail(error.message());
  return program.parent_path();
}

}  // namespace corvane::platform::linux_desktop
