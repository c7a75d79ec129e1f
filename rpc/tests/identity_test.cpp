/*
 * Checks how a service describes itself: the version line, the identity record as JSON, the path
 * where it is kept, and the publishing of that file. The path comes from ZORL_RUNTIME_DIR or a
 * fixed default, and a guard class sets that variable for the tests that depend on it. Publishing
 * is tested through the environment and with an explicit folder, on a missing, an existing and an
 * unusable target.
 */
#include "rpc/identity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "testing/temp_folder.hpp"

namespace {

using namespace rpc;

// Has neither revision nor build time, so identities made from it carry only service, version, exe
// and pid.
const BuildInfo kThisBuild{"0.15.1", std::nullopt, std::nullopt};

using ::testing::file_text;

// Points ZORL_RUNTIME_DIR somewhere for one test and puts it back after.
class RuntimeDirVariable {
 public:
  // A null value removes the variable. The old value is copied before the change, because the
  // pointer from getenv may no longer be valid after setenv or unsetenv.
  explicit RuntimeDirVariable(const char* value) {
    if (const char* old = std::getenv("ZORL_RUNTIME_DIR")) old_ = old;
    value ? ::setenv("ZORL_RUNTIME_DIR", value, 1) : ::unsetenv("ZORL_RUNTIME_DIR");
  }
  ~RuntimeDirVariable() {
    old_ ? ::setenv("ZORL_RUNTIME_DIR", old_->c_str(), 1) : ::unsetenv("ZORL_RUNTIME_DIR");
  }

 private:
  // Empty when the variable was not set before, in which case the destructor removes it again.
  std::optional<std::string> old_;
};

// The two optional parts are independent: without a revision the line says so, and a build time is
// still added after it.
TEST(BuildInfo, DisplayLine) {
  const std::pair<BuildInfo, const char*> cases[] = {
      {kThisBuild, "0.15.1 (rev unknown, not a CI build)"},
      {{"0.15.1", "1fa8438", std::nullopt}, "0.15.1 (rev 1fa8438)"},
      {{"0.15.1", "1fa8438", "2026-12-01T10:00:00Z"},
       "0.15.1 (rev 1fa8438, built 2026-12-01T10:00:00Z)"},
      {{"0.15.1", std::nullopt, "2026-12-01"},
       "0.15.1 (rev unknown, not a CI build, built 2026-12-01)"},
  };
  for (const auto& [build, expected] : cases) EXPECT_EQ(build.display(), expected);
}

// The text ends with a line break, which belongs to the file format checked further down. Quotes
// and backslashes in the path are escaped.
TEST(IdentityWrite, DeclaredOrderAbsentMembersLeftOut) {
  Identity full{"gaitd", "0.15.1", "1fa8438", "2026-12-01", "/usr/bin/gaitd", 4242};
  EXPECT_EQ(full.write(), R"({"service":"gaitd","version":"0.15.1","revision":"1fa8438",)"
                          R"("built_at":"2026-12-01","exe":"/usr/bin/gaitd","pid":4242})"
                          "\n");
  Identity bare{"gaitd", "0.15.1", std::nullopt, std::nullopt, std::nullopt, 7};
  EXPECT_EQ(bare.write(), "{\"service\":\"gaitd\",\"version\":\"0.15.1\",\"pid\":7}\n");
  Identity quoted{"gaitd", "0.15.1", std::nullopt, std::nullopt, "/tmp/a \"b\"\\c", 7};
  EXPECT_NE(quoted.write().find(R"("exe":"/tmp/a \"b\"\\c")"), std::string::npos);
}

TEST(IdentityPath, RuntimeDirFromTheEnvironment) {
  {
    // The inner block ends this guard before the next one is made, so each restores the state it
    // found.
    RuntimeDirVariable unset(nullptr);
    EXPECT_EQ(identity_path("gaitd"), "/run/gaitd/identity.json");
  }
  RuntimeDirVariable set("/tmp/elsewhere");
  EXPECT_EQ(identity_path("gaitd"), "/tmp/elsewhere/gaitd/identity.json");
}

// The runtime folder does not exist yet: it and the service folder are made.
TEST(PublishIdentity, CreatesFoldersAndWritesThisProcess) {
  testing::TempFolder temp("identity");
  // Declared after the folder and therefore destroyed first, so the variable is put back before
  // the folder object goes away.
  RuntimeDirVariable dir((temp / "x").c_str());
  ASSERT_TRUE(publish_identity("gaitd", kThisBuild));

  const auto exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(file_text(temp / "x/gaitd/identity.json"),
            R"({"service":"gaitd","version":"0.15.1","exe":")" + exe + R"(","pid":)" +
                std::to_string(::getpid()) + "}\n");
}

// An older, longer file is replaced whole, and a reader that had it open
// keeps the old text intact instead of seeing it cut or half-written.
TEST(PublishIdentity, ReplacesTheOldFileWhole) {
  testing::TempFolder temp("identity");
  // Longer than the new text, so that writing over the old file in place would leave a tail of x
  // behind and fail the comparison.
  const std::string old_text(4096, 'x');
  const auto path = temp.write("gaitd/identity.json", old_text);
  // Has to be opened before publishing: an open file stays tied to the old contents even when its
  // name is given to a new file.
  std::ifstream reader(path, std::ios::binary);

  ASSERT_TRUE(publish_identity(temp.path(), "gaitd", kThisBuild));
  EXPECT_EQ(file_text(path), Identity::of_this_process("gaitd", kThisBuild).write());

  std::stringstream seen;
  seen << reader.rdbuf();
  EXPECT_EQ(seen.str(), old_text);
  // Only the file itself is left: no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "gaitd"), {}), 1);
}

TEST(PublishIdentity, UnwritableRuntimeDirIsAnErrorNamingThePath) {
  testing::TempFolder temp("identity");
  // A plain file stands where a folder is needed. Nothing can be created beneath it, even by root,
  // whereas a mere lack of write permission would not stop root.
  const auto not_a_folder = temp.write("plain-file", "");
  auto published = publish_identity(not_a_folder, "gaitd", kThisBuild);
  ASSERT_FALSE(published);
  EXPECT_NE(published.error().text.find((not_a_folder / "gaitd/identity.json").string()),
            std::string::npos)
      << published.error().text;
}

}  // namespace
