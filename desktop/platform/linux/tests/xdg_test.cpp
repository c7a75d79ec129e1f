/*
 * Runs XdgFolders and XdgDeepLinks against a temporary home folder, with environment variables and
 * small configuration files as input. The tests compare the returned paths, or the text of the
 * files written. The environment belongs to the whole process and is not put back afterwards, so
 * each test relies on the Home fixture being built anew before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "corvane/platform/linux/xdg_deep_links.hpp"
#include "corvane/platform/linux/xdg_folders.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Points HOME at an empty folder and clears the data, state and config overrides, so lookups start
// from the defaults below HOME. The home member is built before the constructor body runs, so its
// path is ready for setenv. The cache and runtime variables are not cleared here; a test that
// depends on them does it itself.
struct Home : ::testing::Test {
  Home() {
    setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) unsetenv(name);
  }
  testing::TempDir home;
};

TEST_F(Home, FoldersByKindFollowTheUserDirsAndTheBaseDirectoryRules) {
  XdgFolders folders("com.harrowin.corvane");
  unsetenv("XDG_CACHE_HOME");
  setenv("XDG_CONFIG_HOME", (home.path() / "cfg").c_str(), 1);
  std::filesystem::create_directories(home.path() / "cfg");
  std::ofstream(home.path() / "cfg/user-dirs.dirs")
      << "XDG_MUSIC_DIR=\"$HOME/音乐\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n";
  // Audio and desktop come from user-dirs.dirs, with $HOME expanded; picture has no line there and
  // falls back to Pictures below HOME.
  const std::pair<BaseDirectory, std::filesystem::path> cases[] = {
      {BaseDirectory::audio, home.path() / "音乐"},
      {BaseDirectory::desktop, "/srv/desk"},
      {BaseDirectory::picture, home.path() / "Pictures"},
      {BaseDirectory::config, home.path() / "cfg"},
      {BaseDirectory::app_config, home.path() / "cfg/com.harrowin.corvane"},
      {BaseDirectory::cache, home.path() / ".cache"},
      {BaseDirectory::app_cache, home.path() / ".cache/com.harrowin.corvane"},
      {BaseDirectory::app_data, home.path() / ".local/share/com.harrowin.corvane"},
      {BaseDirectory::app_log, home.path() / ".local/state/com.harrowin.corvane/logs"},
      {BaseDirectory::home, home.path()},
  };
  for (const auto& [kind, path] : cases)
    EXPECT_EQ(folders.base_dir(kind).value(), path) << int(kind);
  // The runtime folder has no default below HOME, so without its variable the lookup is an error.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(folders.base_dir(BaseDirectory::runtime).error().text, "unknown path");
}

TEST_F(Home, FoldersFollowTheXdgVariablesAndFallBackToHome) {
  XdgFolders folders("com.harrowin.corvane");
  EXPECT_EQ(folders.data_dir().value(), home.path() / ".local/share/com.harrowin.corvane");
  EXPECT_EQ(folders.local_dir().value(), home.path() / ".local/state/com.harrowin.corvane");
  EXPECT_EQ(folders.downloads_dir().value(), home.path() / "Downloads");

  // The same folders object must give new answers from here on, so it has to read the environment
  // and user-dirs.dirs at lookup time.
  setenv("XDG_DATA_HOME", "/elsewhere/data", 1);
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as the rules say
  setenv("XDG_CONFIG_HOME", (home.path() / "cfg").c_str(), 1);
  std::filesystem::create_directories(home.path() / "cfg");
  std::ofstream(home.path() / "cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                       "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n";
  EXPECT_EQ(folders.data_dir().value(), "/elsewhere/data/com.harrowin.corvane");
  EXPECT_EQ(folders.local_dir().value(), home.path() / ".local/state/com.harrowin.corvane");
  EXPECT_EQ(folders.downloads_dir().value(), home.path() / "下载");

  // The relative state path is ignored and HOME is gone, so local_dir has nothing to build on;
  // data_dir still has its absolute variable.
  unsetenv("HOME");
  EXPECT_FALSE(folders.local_dir().has_value());
  EXPECT_TRUE(folders.data_dir().has_value());
}

TEST_F(Home, TheSchemeIsRegisteredWithAnEntryAndTheDefaultHandlerOthersKept) {
  std::filesystem::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config/mimeapps.list")
      << "[Added Associations]\ntext/plain=editor.desktop;\n"
         "[Default "
         "Applications]\nx-scheme-handler/corvane.app=old.desktop\ntext/html=browser.desktop\n";
  XdgDeepLinks links("com.harrowin.corvane", "Pelicorn");
  ASSERT_TRUE(links.register_scheme("corvane.app", "/opt/my $app/corvane").has_value());
  ASSERT_TRUE(links.register_scheme("corvane.app", "/opt/my $app/corvane").has_value());

  // The space in the path calls for quotes. The dollar sign is escaped once for the quoted
  // argument and again for the desktop file string, so the file holds two backslashes before $app.
  EXPECT_EQ(
      read(home.path() / ".local/share/applications/com.harrowin.corvane.desktop"),
      "[Desktop Entry]\nType=Application\nName=Pelicorn\nExec=\"/opt/my \\\\$app/corvane\" %u\n"
      "NoDisplay=true\nMimeType=x-scheme-handler/corvane.app;\n");
  // Two registrations leave a single line for the scheme, changed in place from old.desktop; the
  // other lines keep their text and order.
  EXPECT_EQ(
      read(home.path() / ".config/mimeapps.list"),
      "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\n"
      "x-scheme-handler/corvane.app=com.harrowin.corvane.desktop\ntext/html=browser.desktop\n");

  std::filesystem::remove(home.path() / ".config/mimeapps.list");
  ASSERT_TRUE(links.register_scheme("corvane.app", "/usr/bin/corvane").has_value());
  EXPECT_EQ(read(home.path() / ".config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/corvane.app=com.harrowin.corvane.desktop\n");
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
