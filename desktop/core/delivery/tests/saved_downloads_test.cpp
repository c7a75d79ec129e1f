/*
 * Tests the record that maps download ids to saved files, held in memory by SavedDownloads and on
 * disk as one JSON object. record_saved_file moves the part file first and then rewrites the
 * record, while lookup loads the file when needed and drops entries whose file is gone. Saving the
 * download outranks recording it: a record that cannot be written is logged and the save still
 * succeeds. Tests call restart() to make the next call read the disk instead of memory.
 */
#include "corvane/delivery/saved_downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "corvane/platform/fake/services.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::delivery::saved_downloads {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One program's record over a fresh data folder, and files saved into a
// downloads folder of their own.
struct Record : ::testing::Test {
  fs::path record_file() const { return root.path() / "local" / "saved-downloads.json"; }
  fs::path saved(const std::string& name) const { return root.path() / "saved" / name; }

  // Saves a finished part file as `name` the way the download path does.
  void save_as(const std::string& name, const std::optional<std::string>& id,
               const std::string& body = "pdf") {
    // One fixed name is enough, because each successful save renames it away before the next
    // begins.
    const auto part = saved(".corvane-0000000000000001.part");
    write(part, body);
    const auto done = record_saved_file(state, record_file(), id, part, saved(name));
    // Ends only this helper on failure; the calling test carries on.
    ASSERT_TRUE(done.has_value()) << done.error().text;
    EXPECT_FALSE(fs::exists(part));
  }

  // An empty result means the id has no usable entry; a lookup that fails outright is a test
  // failure here.
  std::optional<fs::path> found(const std::string& id) {
    auto path = lookup(state, folders, id);
    EXPECT_TRUE(path.has_value()) << path.error().text;
    return path ? *path : std::nullopt;
  }

  // "found" stands for any lookup that succeeds, even one that has no path to give.
  std::string failure(const std::string& id) {
    auto path = lookup(state, folders, id);
    return path ? "found" : path.error().text;
  }

  // The program starting again: the same files, nothing in memory.
  void restart() { state.record.reset(); }

  testing::TempDir root;
  platform::fake::FakeKnownFolders folders{root.path()};
  SavedDownloads state;
};

TEST_F(Record, LivesInTheDataFolderAndNeedsItKnown) {
  EXPECT_EQ(file_path(folders).value(), record_file());
  folders.failures.set("local_dir", "no profile");
  EXPECT_EQ(file_path(folders).error().text, "无法获取下载记录目录：no profile");
  EXPECT_EQ(failure("a"), "无法获取下载记录目录：no profile");
}

TEST_F(Record, NoFileIsAnEmptyRecordAndLookingUpWritesNothing) {
  EXPECT_EQ(found("never"), std::nullopt);
  EXPECT_FALSE(fs::exists(record_file()));
  save_as("x.pdf", std::nullopt);
  EXPECT_FALSE(fs::exists(record_file())) << "a save without an id over an unrecorded path";
  save_as("x.pdf", "");
  EXPECT_FALSE(fs::exists(record_file())) << "an empty id is no id";
  save_as("x.pdf", "a");
  // Pins the exact bytes: compact JSON with no spaces and no final newline.
  EXPECT_EQ(contents(record_file()), "{\"a\":\"" + saved("x.pdf").string() + "\"}");
}

TEST_F(Record, SurvivesARestartAndIsRewrittenWholeThroughASibling) {
  save_as("a.pdf", "a");
  // The quotes in this name must be escaped on writing and restored on reading.
  save_as("b \"q\".pdf", "b");
  // The temporary has been renamed onto the record, so nothing remains under its name.
  EXPECT_FALSE(fs::exists(root.path() / "local" / "saved-downloads.tmp"));
  restart();
  EXPECT_EQ(found("a"), saved("a.pdf"));
  EXPECT_EQ(found("b"), saved("b \"q\".pdf"));

  // A temporary that cannot be written leaves the record as it was.
  const auto before = contents(record_file());
  // A directory under the temporary's name makes writing it fail while the record itself stays
  // writable.
  fs::create_directory(root.path() / "local" / "saved-downloads.tmp");
  CaptureStderr();
  save_as("c.pdf", "c");
  EXPECT_NE(GetCapturedStderr().find("记录下载文件位置失败："), std::string::npos);
  EXPECT_TRUE(fs::exists(saved("c.pdf"))) << "the download still counts as saved";
  EXPECT_EQ(contents(record_file()), before);
  // Without this the lookup could answer from memory and say nothing about the file.
  restart();
  EXPECT_EQ(found("c"), std::nullopt);
  // Frees the name for the link made below.
  fs::remove(root.path() / "local" / "saved-downloads.tmp");

  // Nor does a link planted at the temporary's name: the file it points at
  // is left alone.
  write(saved("elsewhere"), "not a record");
  fs::create_symlink(saved("elsewhere"), root.path() / "local" / "saved-downloads.tmp");
  CaptureStderr();
  save_as("d.pdf", "d");
  EXPECT_NE(GetCapturedStderr().find("记录下载文件位置失败："), std::string::npos);
  // Opening the temporary through the link would have overwritten this file.
  EXPECT_EQ(contents(saved("elsewhere")), "not a record");
  EXPECT_EQ(contents(record_file()), before);
}

TEST_F(Record, ReadsAnyWhitespaceAndTheLaterOfTwoEqualIdsWins) {
  write(saved("one"), "1");
  write(saved("two"), "2");
  // Both files exist, so the result depends only on which of the two equal keys is kept.
  write(record_file(), " {\n \"k\" : \"" + saved("one").string() + "\",\n \"k\": \"" +
                           saved("two").string() + "\" }\n");
  EXPECT_EQ(found("k"), saved("two"));
}

TEST_F(Record, AnUnreadableFileFailsEveryLookupAndIsLeftAlone) {
  // In turn: a root that is not an object, a path that is not text, text after the object, and an
  // object cut short.
  for (const std::string damaged :
       {"[\"x\"]", "{\"a\": 1}", "{\"a\": \"/x\"} trailing", "{\"a\":"}) {
    SCOPED_TRACE(damaged);
    // A record already in memory would hide the damaged file.
    restart();
    write(record_file(), damaged);
    const auto text = failure("a");
    EXPECT_EQ(text.rfind("无法读取下载记录：", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("无法读取下载记录：").size())
        << "the reader's reason follows";
    // A failed load must not be remembered as an empty record, or this lookup would succeed with
    // nothing found.
    EXPECT_EQ(failure("a"), text) << "still not loaded: tried again";

    CaptureStderr();
    save_as("new.pdf", "n");
    EXPECT_NE(GetCapturedStderr().find("记录下载文件位置失败："), std::string::npos);
    EXPECT_TRUE(fs::exists(saved("new.pdf")));
    // The save does not rewrite a record it could not read, since that would discard whatever
    // entries the file still holds.
    EXPECT_EQ(contents(record_file()), damaged);
  }
  const auto parse_failure = [&] {
    restart();
    write(record_file(), "{\"a\":");
    return failure("a");
  }();
  // The parser's position reaches the error text, which helps to find the damage by hand.
  EXPECT_NE(parse_failure.find("line 1, column"), std::string::npos) << parse_failure;
}

TEST_F(Record, AFileThatIsGoneIsDroppedFromTheRecordOnLookup) {
  save_as("deleted.pdf", "deleted");
  save_as("folder.pdf", "folder");
  save_as("kept.pdf", "kept");
  fs::remove(saved("deleted.pdf"));
  fs::remove(saved("folder.pdf"));
  // A directory now stands at the recorded path. It does not count as the saved file, so the entry
  // is dropped as if the path were empty.
  fs::create_directory(saved("folder.pdf"));

  EXPECT_EQ(found("deleted"), std::nullopt);
  EXPECT_EQ(found("folder"), std::nullopt);
  EXPECT_EQ(found("kept"), saved("kept.pdf"));
  EXPECT_EQ(contents(record_file()), "{\"kept\":\"" + saved("kept.pdf").string() + "\"}");
}

TEST_F(Record, ACleanUpThatCannotBeWrittenIsLoggedAndTheEntryStaysDroppedInMemory) {
  save_as("gone.pdf", "gone");
  fs::remove(saved("gone.pdf"));
  const auto before = contents(record_file());
  // Blocks the rewrite that dropping the entry calls for.
  fs::create_directory(root.path() / "local" / "saved-downloads.tmp");
  CaptureStderr();
  EXPECT_EQ(found("gone"), std::nullopt);
  EXPECT_NE(GetCapturedStderr().find("清理已移走文件的下载记录失败："), std::string::npos);
  EXPECT_EQ(contents(record_file()), before);
  write(saved("gone.pdf"), "back");
  // The file is back and the record on disk still names it, but without a restart the answer comes
  // from memory, where the entry is gone.
  EXPECT_EQ(found("gone"), std::nullopt);
}

TEST_F(Record, APathThatCannotBeExaminedFailsAndKeepsItsEntry) {
  save_as("loop", "loop");
  fs::remove(saved("loop"));
  // Resolving the link ends in an error, not in "no such file". Only a file known to be gone loses
  // its entry, so this one stays and the lookup fails.
  fs::create_symlink(saved("loop"), saved("loop"));  // following it never ends
  EXPECT_EQ(failure("loop").rfind("无法读取下载记录：", 0), 0u);
  EXPECT_NE(contents(record_file()).find("\"loop\""), std::string::npos);
}

TEST_F(Record, OnePathBelongsToTheLastDownloadSavedThereWhateverTheAsciiCase) {
  save_as("Report.PDF", "a");
  // The paths differ only in ASCII case, so they count as one and the entry for "a" is removed at
  // this save, not by a later check for the file.
  save_as("report.pdf", "b");
  restart();
  EXPECT_EQ(found("a"), std::nullopt) << "its file is still there, but it is no longer a's";
  EXPECT_EQ(contents(record_file()), "{\"b\":\"" + saved("report.pdf").string() + "\"}");

  // Non-ASCII letters must match exactly.
  save_as("Ä.pdf", "upper");
  // Only ASCII letters are folded, so these are two paths and "upper" keeps its entry.
  save_as("ä.pdf", "lower");
  EXPECT_EQ(found("upper"), saved("Ä.pdf"));

  // A save without an id over a recorded path only removes.
  save_as("report.pdf", std::nullopt);
  EXPECT_EQ(contents(record_file()).find("\"b\""), std::string::npos);
  // The same id saved elsewhere moves.
  save_as("moved.pdf", "upper");
  EXPECT_EQ(found("upper"), saved("moved.pdf"));
}

TEST_F(Record, AFailedMoveRecordsNothing) {
  // Never created, so the rename fails and the record step is not reached.
  const auto missing = saved(".corvane-00000000000000ff.part");
  const auto moved = record_saved_file(state, record_file(), "a", missing, saved("x.pdf"));
  ASSERT_FALSE(moved.has_value());
  EXPECT_FALSE(moved.error().text.empty());
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_EQ(found("a"), std::nullopt);
}

TEST_F(Record, APathThatIsNotUtf8CannotBeWritten) {
  // The byte FF is not valid UTF-8 and JSON text cannot carry it. save reports this as an error
  // and leaves no record file behind.
  SavedDownloads::Record record{{"a", fs::path(std::string("/tmp/\xFF.pdf"))}};
  EXPECT_FALSE(save(record_file(), record).has_value());
  EXPECT_FALSE(fs::exists(record_file()));
}

}  // namespace
}  // namespace corvane::delivery::saved_downloads
