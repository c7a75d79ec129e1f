/*
 * Checks the storage side of a download: the folder is created on demand, with a different message
 * for each way it can fail, and a name supplied by the page is reduced to a bare file name or a
 * fixed default. The first test works on a real temporary folder, the second on a table of
 * strings.
 */
#include "corvane/update/installer_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "corvane/platform/fake/services.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::update {
namespace {

TEST(InstallerFiles, TheUpdatesFolderIsMadeUnderTheDataFolderOnEveryCall) {
  testing::TempDir root;
  platform::fake::FakeKnownFolders folders(root.path());
  const auto dir = updates_dir(folders);
  ASSERT_TRUE(dir.has_value()) << dir.error().text;
  EXPECT_EQ(*dir, root.path() / "data" / "updates");
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  std::filesystem::remove(*dir);
  EXPECT_TRUE(updates_dir(folders).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*dir)) << "made again";

  std::filesystem::remove(*dir);
  std::ofstream(*dir) << "a file in the way";
  EXPECT_EQ(updates_dir(folders).error().text, "无法创建更新目录");
  folders.failures.set("data_dir", "no home");
  EXPECT_EQ(updates_dir(folders).error().text, "更新存储不可用");
}

TEST(InstallerFiles, APageSuppliedNameKeepsOnlyASafeFileName) {
  struct Case {
    std::string supplied, name;
  };
  // Separators are dropped, not split at: "../../..\Windows\evil.exe" becomes
  // "......Windowsevil.exe" and then loses its leading dots. White space is trimmed once before
  // the dots, so " . .. " ends as one space and not as the default.
  const std::vector<Case> cases = {
      {"Pelicorn-Setup-1.6.0.exe", "Pelicorn-Setup-1.6.0.exe"},
      {"../../..\\Windows\\evil.exe", "Windowsevil.exe"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"C:\\Users\\x\\setup.exe", "CUsersxsetup.exe"},
      {"a\"b*c/d:e<f>g?h\\i|j.exe", "abcdefghij.exe"},
      {"  . . exe . .  ", " . exe . "},
      {"  ..exe..  ", "exe"},
      {"\u3000setup.exe\u00a0", "setup.exe"},
      {"new\tline\x01.exe", "new\tline\x01.exe"},
      {"更新 1.exe", "更新 1.exe"},
      {"", "Pelicorn-Setup.exe"},
      {" . .. ", " "},
      {"...", "Pelicorn-Setup.exe"},
      {"/\\:*?", "Pelicorn-Setup.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_file_name(c.supplied), c.name) << c.supplied;
}

}  // namespace
}  // namespace corvane::update
