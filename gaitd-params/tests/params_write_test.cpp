/*
 * Checks the writing side of the parameter file: naming its sibling files, wording write errors,
 * replacing the file with write_validated and taking the lock with lock_params. Tests that touch
 * the disk each work in a ParamDir of their own, so the siblings are looked for right beside
 * gaitd.toml. Failure cases compare the whole error text and then look at the disk to see that
 * nothing was replaced or created.
 */
#include "gaitd_params/params_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gaitd_params/params_lock.hpp"
#include "param_file.hpp"

namespace gaitd_params::edit {
namespace {

using gaitd_params::testing::ParamDir;

namespace fs = std::filesystem;

using ::testing::file_text;

TEST(ParamsWrite, SiblingPathsReplaceTheExtension) {
  // Only the last extension is replaced, so gaitd.v2.toml gives gaitd.v2.lock. A name without an
  // extension gets one appended. A leading dot starts no extension, which is why .params and
  // .params.toml both lead to .params.lock, and a dot in a directory name such as srv.d is
  // ignored.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"/etc/robot/gaitd.toml", "lock", "/etc/robot/gaitd.lock"},
      {"/etc/robot/gaitd.toml", "toml.new", "/etc/robot/gaitd.toml.new"},
      {"/etc/robot/gaitd.toml", "previous.toml", "/etc/robot/gaitd.previous.toml"},
      {"/etc/robot/gaitd.toml", "previous.toml.new", "/etc/robot/gaitd.previous.toml.new"},
      {"gaitd.v2.toml", "lock", "gaitd.v2.lock"},
      {"/srv/params", "lock", "/srv/params.lock"},
      {"/srv/.params", "lock", "/srv/.params.lock"},
      {"/srv/.params.toml", "lock", "/srv/.params.lock"},
      {"/srv.d/params", "toml.new", "/srv.d/params.toml.new"},
  };
  for (const auto& [path, extension, sibling] : cases)
    EXPECT_EQ(sibling_path(path, extension).string(), sibling) << path << " + " << extension;
}

TEST(ParamsWrite, WriteErrorTexts) {
  // Only permission_denied gets the sudo hint. operation_not_permitted, though close in meaning,
  // keeps the system's own message like the other codes.
  const std::pair<std::errc, std::string_view> cases[] = {
      {std::errc::permission_denied,
       "cannot write /etc/robot/gaitd.lock: permission denied — it is root-owned, so this needs "
       "sudo"},
      {std::errc::no_space_on_device,
       "cannot write /etc/robot/gaitd.lock: No space left on device"},
      {std::errc::read_only_file_system,
       "cannot write /etc/robot/gaitd.lock: Read-only file system"},
      {std::errc::operation_not_permitted,
       "cannot write /etc/robot/gaitd.lock: Operation not permitted"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(write_error("/etc/robot/gaitd.lock", std::make_error_code(code)), text);
}

TEST(ParamsWrite, CopyThatCannotBeWrittenLeavesTheFile) {
  ParamDir dir;
  const fs::path path = dir.write("[control]\nhz = 60\n");
  // A directory that is not empty can neither be opened for writing nor unlinked, even by root, so
  // the step that makes the copy fails before anything is renamed.
  fs::create_directories(dir.root() / "gaitd.toml.new" / "x");
  auto written = write_validated(path, "[control]\nhz = 70\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text,
            "cannot write " + (dir.root() / "gaitd.toml.new").string() + ": Is a directory");
  EXPECT_EQ(file_text(path), "[control]\nhz = 60\n");
  EXPECT_FALSE(fs::exists(dir.root() / "gaitd.previous.toml"));
}

// Only a file that is not there is replaced without a backup.
TEST(ParamsWrite, CurrentFileThatCannotBeReadIsNotReplaced) {
  ParamDir dir;
  const fs::path path = dir.root() / "gaitd.toml";
  fs::create_symlink("gaitd.toml", path);  // a loop: every read fails
  auto written = write_validated(path, "[control]\nhz = 70\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text,
            "cannot read " + path.string() + ": Too many levels of symbolic links");
  // is_symlink looks at the link itself, where a check that follows it would run into the loop.
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_FALSE(fs::exists(dir.root() / "gaitd.toml.new"));
  EXPECT_FALSE(fs::exists(dir.root() / "gaitd.previous.toml"));
}

TEST(ParamsWrite, ModeOfTheFileIsKept) {
  ParamDir dir;
  const fs::path path = dir.write("[control]\nhz = 60\n");
  // A zero umask takes no bits from newly created files, so the resulting mode can be compared
  // exactly.
  const mode_t umask_before = ::umask(0);
  const mode_t modes[] = {0600, 0640, 0444};
  for (mode_t mode : modes) {
    ::chmod(path.c_str(), mode);
    // A copy left over from an earlier write does not lend its mode either.
    dir.write("left over", "gaitd.toml.new");
    ::chmod((dir.root() / "gaitd.toml.new").c_str(), 0666);
    // The mode doubles as the value of hz, so the text differs in each round. In decimal the
    // values are 384, 416 and 292, which lie within the 1 to 1000 that validation accepts.
    ASSERT_TRUE(write_validated(path, "[control]\nhz = " + std::to_string(mode) + "\n"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  ::umask(umask_before);
}

TEST(ParamsWrite, ANewFileTakesTheUmask) {
  // With no earlier file there is no mode to keep, so the new one gets 0666 without the umask's
  // bits: 0666 & ~022 is 0644.
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
  for (const auto& [mask, mode] : cases) {
    ParamDir dir;
    const fs::path path = dir.root() / "gaitd.toml";
    // The umask belongs to the whole process, so it is put back before the first ASSERT can leave
    // the test.
    const mode_t umask_before = ::umask(mask);
    auto written = write_validated(path, "[control]\nhz = 70\n");
    ::umask(umask_before);
    ASSERT_TRUE(written) << written.error().text;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << "umask " << mask;
  }
}

// Links planted at the copies' names are replaced, never written through.
TEST(ParamsWrite, PlantedLinksBesideTheFileRedirectNothing) {
  ParamDir dir;
  const fs::path path = dir.write("[control]\nhz = 60\n");
  const fs::path elsewhere = dir.root() / "elsewhere";
  fs::create_directory(elsewhere);
  // Both temporary names lead to files with known contents, so a write that followed either link
  // would show as changed text.
  for (const char* sibling : {"gaitd.toml.new", "gaitd.previous.toml.new"}) {
    const fs::path victim = elsewhere / sibling;
    std::ofstream(victim) << "victim\n";
    fs::create_symlink(victim, dir.root() / sibling);
  }
  // and one whose target does not exist yet
  fs::create_symlink(elsewhere / "created", dir.root() / "gaitd.previous.toml");

  auto written = write_validated(path, "[control]\nhz = 70\n");
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(file_text(elsewhere / "gaitd.toml.new"), "victim\n");
  EXPECT_EQ(file_text(elsewhere / "gaitd.previous.toml.new"), "victim\n");
  // A rename replaces the link itself, whereas opening it for writing would have created this
  // target.
  EXPECT_FALSE(fs::exists(elsewhere / "created"));
  for (const fs::path& saved : {path, dir.root() / "gaitd.previous.toml"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << saved;
  }
  EXPECT_EQ(file_text(path), "[control]\nhz = 70\n");
  EXPECT_EQ(file_text(dir.root() / "gaitd.previous.toml"), "[control]\nhz = 60\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.root() / "gaitd.previous.toml.new")));
}

TEST(ParamsWrite, ALockPathThatIsALinkIsRefused) {
  ParamDir dir;
  const fs::path victim = dir.root() / "victim";
  std::ofstream(victim) << "victim\n";
  // Refusal must not depend on the target: following the link to absent would have created that
  // file.
  for (const fs::path& target : {victim, dir.root() / "absent"}) {
    const fs::path lock_path = dir.root() / "gaitd.lock";
    fs::remove(lock_path);
    fs::create_symlink(target, lock_path);
    auto lock = lock_params(dir.root() / "gaitd.toml");
    ASSERT_FALSE(lock) << target;
    EXPECT_EQ(lock.error().text, "cannot write " + lock_path.string() +
                                     ": it is a symbolic link, and the lock file must be a "
                                     "regular file");
    EXPECT_FALSE(fs::exists(dir.root() / "absent"));
  }
  EXPECT_EQ(file_text(victim), "victim\n");
}

TEST(ParamsWrite, LockFileIsCreatedOnceAndStaysEmpty) {
  ParamDir dir;
  const fs::path path = dir.root() / "gaitd.toml";
  // The lock is let go at the end of each round. Were it still held, the next call would wait for
  // it, as locks also exclude each other within one process.
  for (int i = 0; i < 3; ++i) {
    auto lock = lock_params(path);
    ASSERT_TRUE(lock) << lock.error().text;
  }
  EXPECT_TRUE(fs::is_regular_file(dir.root() / "gaitd.lock"));
  EXPECT_EQ(fs::file_size(dir.root() / "gaitd.lock"), 0u);
  EXPECT_FALSE(fs::exists(path)) << "the lock writes nothing else";

  // A missing parent folder is not created, and the error names the lock file rather than the
  // parameter file.
  auto nowhere = lock_params(dir.root() / "absent" / "gaitd.toml");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text, "cannot write " +
                                      (dir.root() / "absent" / "gaitd.lock").string() +
                                      ": No such file or directory");
}

}  // namespace
}  // namespace gaitd_params::edit
