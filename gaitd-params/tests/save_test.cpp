/*
 * Exercises an Editor from opening a parameter file through staging keys to saving them, and
 * examines the file, its copy, the backup and the lock left on disk. A save waits for the lock,
 * applies the staged keys to the file as it is by then, validates the result, and puts the backup
 * in place before the new file. Keys of a failed save stay staged for the next one. Threads and
 * child processes serve to test waiting, missing permission and a writer killed midway.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "gaitd_params/edit.hpp"
#include "gaitd_params/params_lock.hpp"
#include "editor_fixture.hpp"
#include "param_file.hpp"

namespace gaitd_params::edit {
namespace {

using gaitd_params::testing::in_child;
using gaitd_params::testing::LockHolder;
using gaitd_params::testing::ParamDir;
using gaitd_params::testing::row;
using gaitd_params::testing::saw_flock_waiter;

namespace fs = std::filesystem;

using ::testing::file_text;

// A failed stat marks the test as failed but still returns the zeroed struct, so callers never
// compare stray memory.
struct stat file_stat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The files of one parameter file, named as a writer names them.
struct Files {
  // Only forms the names; none of the files has to exist yet.
  explicit Files(const ParamDir& dir)
      : params(dir.root() / "gaitd.toml"),
        copy(dir.root() / "gaitd.toml.new"),
        backup(dir.root() / "gaitd.previous.toml"),
        lock(dir.root() / "gaitd.lock") {}
  fs::path params, copy, backup, lock;
};

// For files that must open. The error text is streamed before value() is called, so a failed open
// is reported with its reason first.
Editor open_path(const fs::path& path) {
  auto editor = Editor::open(path);
  EXPECT_TRUE(editor) << (editor ? "" : editor.error().text);
  return std::move(editor).value();
}

// One whole edit of a single key. A refusal at staging is returned without saving, so the caller
// gets the error of whichever step failed first.
zorl::Result<void> stage_and_save(const fs::path& path, std::string_view key,
                                  std::string_view text) {
  Editor editor = open_path(path);
  if (auto staged = editor.stage(row(key), text); !staged) return staged;
  return editor.save();
}

TEST(Save, ChangesTheFileAndBacksUpItsExactBytes) {
  ParamDir dir;
  const Files files(dir);
  const std::string old =
      "# tuned on the bench\r\n[control]\r\nhz = 70 # fast\r\n\r\n[pad]\r\nx = 'hop'\r\n";
  dir.write(old);
  ::chmod(files.params.c_str(), 0640);

  ASSERT_TRUE(stage_and_save(files.params, "control.hz", "60"));

  // Only the edited line differs. The comment behind the old value goes with it, while the comment
  // line above, the CRLF endings and the other section stay byte for byte.
  EXPECT_EQ(file_text(files.params),
            "# tuned on the bench\r\n[control]\r\nhz = 60\r\n\r\n[pad]\r\nx = 'hop'\r\n");
  EXPECT_EQ(file_text(files.backup), old);
  EXPECT_FALSE(fs::exists(files.copy));
  EXPECT_FALSE(fs::exists(dir.root() / "gaitd.previous.toml.new"));
  ASSERT_TRUE(fs::is_regular_file(files.lock));
  EXPECT_EQ(fs::file_size(files.lock), 0u);
  EXPECT_EQ(file_stat(files.params).st_mode & 07777, 0640u) << "the file keeps its mode";
  EXPECT_EQ(file_stat(files.backup).st_mode & 07777, 0640u);
}

TEST(Save, CopyTheDaemonWouldRejectIsNeverWritten) {
  ParamDir dir;
  const Files files(dir);
  const std::string refusing = "refusing to write a config gaitd would reject: ";
  // The errors name the copy and not gaitd.toml, because the new text is validated under the
  // copy's name.
  const std::string copy = files.copy.string();
  struct Case {
    std::string_view key;
    std::string_view text;
    std::string error;
    std::string_view good;
  };
  const Case cases[] = {
      {"control.hz", "0", refusing + copy + ": control.hz must be between 1 and 1000, got 0", "80"},
      // Staging does not know an unsigned key's range; the daemon's reading does.
      {"policy.gain", "-5",
       refusing + "parsing " + copy +
           ": invalid value: integer `-5`, expected u16 at line 5 column 8",
       "150"},
      {"media.bitrate", "99999",
       refusing + copy +
           ": media.bitrate must be between 100000 and 20000000 bits per second, got 99999 — "
           "the unit is bits, so 2 Mb/s is 2000000",
       "2000000"},
  };
  const std::string old = "[control]\nhz = 70\n";
  const std::string older = "[control]\nhz = 65\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    dir.write(old);
    // A backup with known contents is put back for each case. Finding it unchanged after the
    // refusal shows that validation comes before the backup is replaced.
    dir.write(older, "gaitd.previous.toml");
    Editor editor = open_path(files.params);
    ASSERT_TRUE(editor.stage(row(c.key), c.text)) << "staging accepts it";
    auto saved = editor.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, c.error);
    EXPECT_EQ(file_text(files.params), old);
    EXPECT_EQ(file_text(files.backup), older);
    EXPECT_FALSE(fs::exists(files.copy));
    EXPECT_TRUE(editor.saved().empty());
    // What was refused stays staged until a good text takes its place.
    ASSERT_TRUE(editor.stage(row("audio.greet"), "off"));
    EXPECT_FALSE(editor.save());
    ASSERT_TRUE(editor.stage(row(c.key), c.good));
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(editor.saved(), (std::vector<std::string>{"audio.greet", std::string(c.key)}));
    // The refused saves left no trace: the backup holds the file as it was before the one save
    // that succeeded.
    EXPECT_EQ(file_text(files.backup), old);
  }
}

// A float past 30 characters in the fixed form is written with an exponent,
// which the reader takes.
TEST(Save, AHugeFloatIsWrittenWithAnExponent) {
  int floats = 0;
  for (const Setting& setting : REGISTRY) {
    if (setting.kind != SettingKind::Real && setting.kind != SettingKind::OptionalReal) continue;
    ++floats;
    ParamDir dir;
    const Files files(dir);
    auto saved = stage_and_save(files.params, setting.key, "1e200");
    const std::string line = std::string(setting.field()) + " = 1.0e200\n";
    // Either outcome is fine, depending on the setting's type. 1e200 fits a double, but the
    // largest 32-bit float is about 3.4e38, so those settings must be refused with a message
    // naming f32. Written out in full, the number would take 201 digits.
    if (saved) {
      EXPECT_EQ(file_text(files.params), "[" + std::string(setting.section()) + "]\n" + line);
    } else {
      // a 32-bit field cannot hold it: refused by the validation, not by the writer
      EXPECT_THAT(saved.error().text,
                  ::testing::StartsWith("refusing to write a config gaitd would reject: "))
          << setting.key;
      EXPECT_THAT(saved.error().text, ::testing::HasSubstr("f32")) << setting.key;
    }
  }
  // Pins the number of float settings in REGISTRY, so that the loop cannot pass by matching none.
  // Adding or removing such a setting changes this count.
  EXPECT_EQ(floats, 23);
}

TEST(Save, BytesEqualToTheFileTouchNothing) {
  ParamDir dir;
  const Files files(dir);
  struct Case {
    std::string_view name;
    bool with_backup;
    std::string_view key;
    std::string_view text;
  };
  // Three ways to arrive at the bytes already there: staging the value the file has, staging
  // nothing, and staging a text that amounts to removing a key the file does not contain.
  const Case cases[] = {
      {"same value, no backup", false, "control.hz", "60"},
      {"same value, backup", true, "control.hz", "60"},
      {"nothing staged", true, {}, {}},
      {"absent key removed", false, "control.cmd_alpha", "0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(files.backup);
    // The uneven spacing and the comment would reveal a file that was reformatted on the way.
    dir.write("# as the operator wrote it\n[control]\nhz   =   60\n");
    if (c.with_backup) dir.write("[control]\nhz = 61\n", "gaitd.previous.toml");
    dir.write("stale", "gaitd.toml.new");
    const struct stat before = file_stat(files.params);
    Editor editor = open_path(files.params);
    if (!c.key.empty()) {
      ASSERT_TRUE(editor.stage(row(c.key), c.text));
    }
    ASSERT_TRUE(editor.save());
    const struct stat after = file_stat(files.params);
    // An equal inode means that no other file was renamed over this one, and an equal time down to
    // the nanosecond that it was not rewritten in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(file_text(files.params), "# as the operator wrote it\n[control]\nhz   =   60\n");
    EXPECT_EQ(fs::exists(files.backup), c.with_backup);
    if (c.with_backup) {
      EXPECT_EQ(file_text(files.backup), "[control]\nhz = 61\n");
    }
    // The stale copy planted above is cleared away even though the save has nothing to write.
    EXPECT_FALSE(fs::exists(files.copy));
  }
}

TEST(Save, NewFileGetsNoBackupAndLaterChangesBackUpTheOneBefore) {
  ParamDir dir;
  const Files files(dir);
  // Pinned so that the expected mode does not depend on the environment running the tests. The
  // umask is shared by the whole process and is put back after the last save.
  const mode_t umask_before = ::umask(022);

  ASSERT_TRUE(stage_and_save(files.params, "pad.a", "roulade"));
  EXPECT_EQ(file_text(files.params), "[pad]\na = \"roulade\"\n");
  EXPECT_FALSE(fs::exists(files.backup));
  EXPECT_EQ(file_stat(files.params).st_mode & 07777, 0644u) << "0666 reduced by the umask";

  ASSERT_TRUE(stage_and_save(files.params, "pad.x", "hop"));
  ASSERT_TRUE(stage_and_save(files.params, "control.hz", "90"));
  ::umask(umask_before);
  // One backup is kept, and it holds the state just before the last save. After three saves that
  // is the second version, with both buttons but without [control].
  EXPECT_EQ(file_text(files.backup), "[pad]\na = \"roulade\"\nx = \"hop\"\n");
  EXPECT_EQ(file_text(files.params), "[pad]\na = \"roulade\"\nx = \"hop\"\n\n[control]\nhz = 90\n");
  EXPECT_EQ(file_stat(files.backup).st_mode & 07777, 0644u);
}

TEST(Save, AnotherWritersChangeSurvivesAndAliasesTakeTheirNames) {
  ParamDir dir;
  const Files files(dir);
  dir.write("[control]\nhz = 60\n");
  Editor editor = open_path(files.params);
  ASSERT_TRUE(editor.stage(row("control.hz"), "75"));
  ASSERT_TRUE(editor.stage(row("pad.a"), "hop"));

  // Written after the editor was opened.
  dir.write(
      "[control]\nhz = 61\n\n[audio]\ngreet = false # quiet mornings\n\n[detect]\nenabled = "
      "true\n");
  ASSERT_TRUE(editor.save());
  // The save starts from the file as it is now, not as it was opened. The other writer's greet
  // line survives with its comment, hz was changed on both sides and takes the staged 75, and the
  // section detect comes out under the name zorl_detector.
  EXPECT_EQ(file_text(files.params),
            "[control]\nhz = 75\n\n[audio]\ngreet = false # quiet mornings\n\n[zorl_detector]\n"
            "enabled = true\n\n[pad]\na = \"hop\"\n");

  // The editor now holds what it wrote: a file that no longer reads as a
  // document is ignored in its favour.
  dir.write("[control\n");
  ASSERT_TRUE(editor.stage(row("pad.x"), "kick_left"));
  ASSERT_TRUE(editor.save());
  EXPECT_EQ(file_text(files.params),
            "[control]\nhz = 75\n\n[audio]\ngreet = false # quiet mornings\n\n[zorl_detector]\n"
            "enabled = true\n\n[pad]\na = \"hop\"\nx = \"kick_left\"\n");
  // Unreadable or not, these are the bytes that were replaced, so they go to the backup as they
  // were.
  EXPECT_EQ(file_text(files.backup), "[control\n");
}

// The file another writer changed may no longer take a staged key; the save
// says so and writes nothing.
TEST(Save, AKeyTheChangedFileCannotTakeIsRefused) {
  // Staging passed against the file as first opened, so the conflict appears only when the save
  // reads it again. hz.a turns hz into a table, control = 3 makes control a number, and the double
  // brackets make it an array of tables.
  const std::pair<std::string, std::string> cases[] = {
      {"[control]\nhz.a = 1\n", "cannot set control.hz: the file holds it as a table"},
      {"control = 3\n", "cannot set control.hz: control is not a table in the file"},
      {"[[control]]\nhz = 3\n", "cannot set control.hz: control is not a table in the file"},
  };
  for (const auto& [changed, refusal] : cases) {
    ParamDir dir;
    const Files files(dir);
    dir.write("[control]\nhz = 60\n");
    Editor editor = open_path(files.params);
    ASSERT_TRUE(editor.stage(row("control.hz"), "70"));
    dir.write(changed);
    auto saved = editor.save();
    ASSERT_FALSE(saved) << changed;
    EXPECT_EQ(saved.error().text, refusal);
    EXPECT_EQ(file_text(files.params), changed);
    EXPECT_FALSE(fs::exists(files.copy));
    EXPECT_FALSE(fs::exists(files.backup));
  }
}

TEST(Save, WaitsForALockHeldByAnotherProcess) {
  ParamDir dir;
  const Files files(dir);
  dir.write("[control]\nhz = 60\n");
  Editor editor = open_path(files.params);
  ASSERT_TRUE(editor.stage(row("control.hz"), "70"));

  // The lock must be held before the saver starts, or the save could get through first.
  LockHolder holder(files.lock);
  ASSERT_TRUE(holder.holding());
  // Set by the saver thread while this one may read it, hence atomic. saved needs no such care
  // because it is read only after join().
  std::atomic<bool> finished = false;
  zorl::Result<void> saved;
  std::thread saver([&] {
    saved = editor.save();
    finished = true;
  });
  EXPECT_TRUE(saw_flock_waiter(files.lock, finished)) << "the save did not wait for the lock";
  // Checked before the release, while the save is still blocked; afterwards the file may change at
  // any moment.
  EXPECT_EQ(file_text(files.params), "[control]\nhz = 60\n");
  holder.release();
  saver.join();
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(file_text(files.params), "[control]\nhz = 70\n");
}

TEST(Save, WritersInOneProcessExcludeEachOther) {
  ParamDir dir;
  const Files files(dir);
  dir.write("[control]\nhz = 60\n");

  // A lock held in this process holds off a save in this process.
  auto lock = lock_params(files.params);
  ASSERT_TRUE(lock) << lock.error().text;
  // The optional allows the lock to be released at a chosen point, with reset(), instead of at the
  // end of the scope.
  std::optional<ParamsLock> held = std::move(*lock);
  Editor editor = open_path(files.params);
  ASSERT_TRUE(editor.stage(row("control.hz"), "70"));
  std::atomic<bool> finished = false;
  std::thread saver([&] {
    EXPECT_TRUE(editor.save());
    finished = true;
  });
  // The save has to wait although both sides are one process. A flock lock belongs to an open file
  // description and not to the process, so two separate opens exclude each other.
  EXPECT_TRUE(saw_flock_waiter(files.lock, finished));
  EXPECT_EQ(file_text(files.params), "[control]\nhz = 60\n");
  held.reset();
  saver.join();
  EXPECT_EQ(file_text(files.params), "[control]\nhz = 70\n");

  // Editors opened on one file and saved at once each keep the other's keys.
  const std::string_view buttons[] = {"a", "x", "lb", "rb"};
  std::vector<std::thread> savers;
  for (std::string_view button : buttons) {
    // button is captured by value because the loop moves on while the threads run. What is
    // captured by reference outlives them, as they are joined below.
    savers.emplace_back([&, button] {
      Editor own = open_path(files.params);
      ASSERT_TRUE(own.stage(row("pad." + std::string(button)), "hop"));
      EXPECT_TRUE(own.save());
    });
  }
  for (std::thread& t : savers) t.join();
  auto params = load(files.params, true);
  ASSERT_TRUE(params) << params.error().text();
  EXPECT_EQ(params->control.hz, 70u);
  // All four buttons must be there, next to the hz of 70. A save that wrote back the document as
  // it was when opened would drop the buttons saved by others in the meantime.
  for (std::string_view button : buttons) EXPECT_EQ(params->pad.skill_for_button(button), "hop");
}

TEST(Save, WithoutPermissionNothingChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  ParamDir dir;
  const Files files(dir);
  ::chmod(dir.root().c_str(), 0755);
  dir.write("[control]\nhz = 60\n");

  // The drop of privileges happens in a child, so this process stays root. The child reports by
  // text, since a failed expectation there would not reach the results of this process.
  const std::string result = in_child([&]() -> std::string {
    if (!gaitd_params::testing::become_nobody()) return "could not drop privileges";
    auto editor = Editor::open(files.params);
    if (!editor) return "open: " + editor.error().text;
    if (auto staged = editor->stage(row("control.hz"), "70"); !staged) return staged.error().text;
    auto saved = editor->save();
    return saved ? "saved" : saved.error().text;
  });
  // The folder has mode 0755 and belongs to root, so the child can open the file and stage a key
  // but cannot create anything. The lock file is the first thing a save needs to create, so the
  // error names it.
  EXPECT_EQ(result, "cannot write " + files.lock.string() +
                        ": permission denied — it is root-owned, so this needs sudo");
  EXPECT_EQ(file_text(files.params), "[control]\nhz = 60\n");
  EXPECT_FALSE(fs::exists(files.lock));
  EXPECT_FALSE(fs::exists(files.copy));
}

TEST(Save, FailedRenameKeepsTheCopyAndTheStagedKeysForARetry) {
  ParamDir dir;
  const Files files(dir);
  dir.write("[control]\nhz = 60\n");
  Editor editor = open_path(files.params);
  ASSERT_TRUE(editor.stage(row("pad.x"), "hop"));
  ASSERT_TRUE(editor.stage(row("control.hz"), "70"));
  ASSERT_TRUE(editor.save());
  // pad.x was staged first but is listed second, so the list does not follow the order of staging
  // within one save.
  EXPECT_EQ(editor.saved(), (std::vector<std::string>{"control.hz", "pad.x"}));

  fs::remove(files.backup);
  // A file cannot be renamed over a directory, even by root, so the save fails at the backup,
  // after the copy has been written.
  fs::create_directories(files.backup / "in the way");
  ASSERT_TRUE(editor.stage(row("audio.greet"), "off"));
  ASSERT_TRUE(editor.stage(row("control.hz"), "80"));
  auto blocked = editor.save();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text.starts_with("cannot write " + files.backup.string() + ": "))
      << blocked.error().text;
  // The backup goes first, so a failure there leaves the parameter file as the previous save wrote
  // it.
  EXPECT_EQ(file_text(files.params), "[control]\nhz = 70\n\n[pad]\nx = \"hop\"\n");
  EXPECT_TRUE(fs::exists(files.copy)) << "left for the next write to truncate";
  EXPECT_EQ(editor.saved(), (std::vector<std::string>{"control.hz", "pad.x"}));

  fs::remove_all(files.backup);
  // Nothing is staged again: the greet and hz keys of the failed save are still held and go out
  // now.
  ASSERT_TRUE(editor.save());
  EXPECT_EQ(file_text(files.params),
            "[control]\nhz = 80\n\n[pad]\nx = \"hop\"\n\n[audio]\ngreet = false\n");
  EXPECT_EQ(file_text(files.backup), "[control]\nhz = 70\n\n[pad]\nx = \"hop\"\n");
  EXPECT_FALSE(fs::exists(files.copy));
  // Keys already listed keep their place and are not repeated: control.hz was saved twice and
  // appears once, while audio.greet is added at the end.
  EXPECT_EQ(editor.saved(), (std::vector<std::string>{"control.hz", "pad.x", "audio.greet"}));
  // Saving again with nothing staged writes nothing new into the list.
  ASSERT_TRUE(editor.save());
  EXPECT_EQ(editor.saved().size(), 3u);
}

// A writer killed at any point of a save leaves the old file or the new one,
// whole, and a backup that loads: the one from before, or the old file.
TEST(Save, WriterKilledAnywhereLeavesAWholeFile) {
  ParamDir dir;
  const Files files(dir);
  const std::string older = "[control]\nhz = 55\n";
  const std::string old = "# bench\n[control]\nhz = 60\n\n[pad]\na = \"hop\"\n";
  const std::string next = "# bench\n[control]\nhz = 61\n\n[pad]\na = \"hop\"\n";
  // Restores the state before a save and clears what a killed writer may have left, so that rounds
  // do not influence each other. The lock file can stay, because the kernel drops the lock of a
  // dead process.
  auto reset = [&] {
    dir.write(old);
    dir.write(older, "gaitd.previous.toml");
    fs::remove(files.copy);
    fs::remove(dir.root() / "gaitd.previous.toml.new");
  };
  auto start_writer = [&] {
    // The child leaves through _exit, which skips the exit handlers and the flushing of output
    // buffers copied from this process. It reports 0 only if opening, staging and saving all
    // succeeded.
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto editor = Editor::open(files.params);
      const bool ok = editor && editor->stage(row("control.hz"), "61") && editor->save();
      ::_exit(ok ? 0 : 1);
    }
    return pid;
  };

  // How long a whole save takes here, to spread the kills over it.
  std::vector<std::chrono::microseconds> whole;
  for (int i = 0; i < 5; ++i) {
    reset();
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(start_writer(), &status, 0);
    whole.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(file_text(files.params), next);
  }
  std::sort(whole.begin(), whole.end());
  // The median of the five runs keeps one slow run from stretching the window. The extra half lets
  // some kills land after the save is done: a median of 2000 microseconds gives delays from 0 to
  // 3000.
  const auto window = whole[whole.size() / 2] * 3 / 2;

  // The fixed seed repeats the same random sequence, though the delays still scale with the window
  // measured above.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::int64_t> delay(0, window.count());
  int finished_new = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    reset();
    // A child that has already finished stays a zombie until waitpid below, so its pid cannot be
    // reused and the kill cannot hit another process.
    const pid_t pid = start_writer();
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const std::string now = file_text(files.params);
    // Exactly one of two whole texts is allowed, so a truncated or mixed file fails here.
    ASSERT_TRUE(now == old || now == next) << now;
    finished_new += now == next;
    ASSERT_TRUE(fs::exists(files.backup));
    const std::string backup = file_text(files.backup);
    ASSERT_TRUE(load(files.backup, true));
    if (now == next) {
      ASSERT_EQ(backup, old) << "the backup is in place before the file is replaced";
    } else {
      // With the old file still in place, the kill may have come before or after the backup was
      // replaced, so both versions are fine.
      ASSERT_TRUE(backup == older || backup == old) << backup;
    }
  }
  // Recorded and not asserted, since the number of kills that come too late depends on the timing
  // of the machine.
  RecordProperty("rounds_with_the_new_file", finished_new);
}

}  // namespace
}  // namespace gaitd_params::edit
