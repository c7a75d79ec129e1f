/*
 * Tests replacing a file as a whole with write_file_atomically, and writing one at a fixed name
 * with write_synced_file. Besides content and mode, the tests compare the folder's list of names,
 * because a temporary left behind shows only there. The last test ends a forked writer from within
 * its step callback and looks at the target from the parent.
 */
#include "zorl/safe_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testing/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::TempFolder;

using ::testing::file_text;

// Sorted because a directory iterator gives its entries in no fixed order, and callers compare the
// whole list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SafeWrite, WritesNewFileWithTheAskedModeAndLeavesNoTemporary) {
  TempFolder dir;
  auto target = dir.path() / "state.json";
  // This umask would cut a plainly created 0644 file down to 0600, so finding 0644 below shows
  // that the asked mode wins. The mask belongs to the whole process and is put back before an
  // assertion can leave the test.
  auto old_mask = ::umask(077);
  auto result = zorl::write_file_atomically(target, "{\"a\":1}\n", {.mode = 0644});
  ::umask(old_mask);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(file_text(target), "{\"a\":1}\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(SafeWrite, ReplacesAnExistingFileWhole) {
  TempFolder dir;
  auto target = dir.path() / "state.json";
  ASSERT_TRUE(zorl::write_file_atomically(target, std::string(10000, 'a')));
  // Much shorter than the first content, so any of the old text left at the end would show.
  ASSERT_TRUE(zorl::write_file_atomically(target, "short"));
  EXPECT_EQ(file_text(target), "short");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(SafeWrite, FailureNamesThePathAndKeepsTheOldFile) {
  TempFolder dir;
  auto missing = dir.path() / "no-such-dir" / "state.json";
  auto result = zorl::write_file_atomically(missing, "x");
  ASSERT_FALSE(result);
  // The message names the path the caller gave, not that of a temporary.
  EXPECT_EQ(result.error().text, "writing " + missing.string() + ": No such file or directory");

  // Renaming over a directory fails after the temporary was written: it must not stay behind.
  auto blocked = dir.path() / "blocked";
  fs::create_directory(blocked);
  // Gives the blocked directory some content, so the last check can see that it survived the
  // failed write.
  fs::create_directory(blocked / "inside");
  auto over_dir = zorl::write_file_atomically(blocked, "x");
  ASSERT_FALSE(over_dir);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"blocked"});
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

// Whatever sits at a fixed sibling's name is replaced, never written through.
TEST(SafeWriteSteps, ASyncedFileReplacesWhatIsAtItsName) {
  TempFolder dir;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "victim\n";
  const fs::path copy = dir.path() / "state.json.new";
  struct Case {
    std::function<void()> plant;
    zorl::FileMode mode;
    mode_t umask;
    mode_t got;
  };
  // Where the mode is paired with true, the umask applies: 0666 without 022 is 0644, and without
  // 077 it is 0600. The third case asks for 0640 over a file left at 0777, whose longer text and
  // wider mode would both show if it were reused.
  const Case cases[] = {
      {[&] { fs::create_symlink(victim, copy); }, {0666, true}, 022, 0644},
      {[&] { fs::create_symlink(dir.path() / "nowhere", copy); }, {0666, true}, 077, 0600},
      {[&] {
         std::ofstream(copy) << "stale and longer\n";
         fs::permissions(copy, fs::perms::all);
       },
       {0640, false},
       0,
       0640},
  };
  for (const Case& c : cases) {
    c.plant();
    const mode_t umask_before = ::umask(c.umask);
    auto written = zorl::write_synced_file(copy, "new\n", c.mode);
    ::umask(umask_before);
    ASSERT_TRUE(written) << written.error().message();
    // symlink_status does not follow links, so a planted link that was still there would be seen
    // as a link and not as the file it points to.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
    EXPECT_EQ(file_text(copy), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.got);
    // Frees the name for the next case, since create_symlink fails on a name that exists.
    fs::remove(copy);
  }
  // Writing through a planted link would have changed the victim or created the missing file.
  EXPECT_EQ(file_text(victim), "victim\n");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

// A writer killed after any step leaves the old content or the new, never a mix.
TEST(SafeWrite, AWriterKilledAtAnyStepLeavesOldOrNewContent) {
  const std::string old_content(4096, 'o');
  const std::string new_content(8192, 'n');
  for (auto kill_after : {zorl::SafeWriteStep::temp_written, zorl::SafeWriteStep::temp_synced,
                          zorl::SafeWriteStep::renamed, zorl::SafeWriteStep::dir_synced}) {
    TempFolder dir;
    auto target = dir.path() / "params.toml";
    ASSERT_TRUE(zorl::write_file_atomically(target, old_content));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)zorl::write_file_atomically(target, new_content, {}, [&](zorl::SafeWriteStep step) {
        // _exit runs no destructors or exit handlers, so the child stops right at this step. A
        // step that is never reported ends in status 1 instead, which the parent's check for 0
        // catches.
        if (step == kill_after) ::_exit(0);
      });
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto seen = file_text(target);
    // The rename is where the content switches: before it a reader finds 4096 times o, from it on
    // 8192 times n.
    bool renamed = kill_after == zorl::SafeWriteStep::renamed || kill_after == zorl::SafeWriteStep::dir_synced;
    EXPECT_EQ(seen, renamed ? new_content : old_content) << static_cast<int>(kill_after);
  }
}

}  // namespace
