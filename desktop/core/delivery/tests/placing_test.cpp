/*
 * Saves downloads into a temporary root in two steps: resolve_destination turns a chosen path or a
 * bare name into a Placement, and move_into_place renames the finished part file onto it. The
 * fixture writes the part file between the two calls, so a test can change the disk in that gap. A
 * chosen path may replace a file already there, while a name in Downloads is numbered around
 * existing files. Errors with a variable tail are compared only by their opening words.
 */
#include "corvane/delivery/placing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "corvane/delivery/saved_downloads.hpp"
#include "corvane/platform/fake/services.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::delivery::download {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Placing : ::testing::Test {
  fs::path downloads() const { return root.path() / "downloads"; }

  // The finished part file of a transfer bound for `placement`.
  fs::path part_for(const Placement& placement, const std::string& body) {
    // The part file lies in the destination's own folder, so the move stays within one directory.
    // A stream creates no folders, so this works only after resolving has made the parent. The
    // stream is a temporary and closes at the end of its statement, which puts the whole body on
    // disk before the move.
    const auto part = placement.final_path.parent_path() / ".corvane-00000000000000a1.part";
    std::ofstream(part, std::ios::binary) << body;
    return part;
  }

  Placement resolved(const std::optional<fs::path>& chosen, const std::string& name) {
    auto placement = resolve_destination(folders, chosen, name);
    // The streamed error() is evaluated only when the expectation fails, so it is not touched on a
    // good placement. A failure yields an empty Placement and the calling test goes on.
    EXPECT_TRUE(placement.has_value()) << placement.error().text;
    return placement ? *placement : Placement{};
  }

  testing::TempDir root;
  // Must be declared after root, because its initializer reads root.path() and members are built
  // in declaration order.
  platform::fake::FakeKnownFolders folders{root.path()};
  SavedDownloads record;
};

TEST_F(Placing, AChosenPlaceGetsItsFoldersAndIsRecordedUnderTheDownloadId) {
  const auto chosen = root.path() / "picked" / "deep" / "报告.pdf";
  // With a chosen path the name argument has no effect: "ignored.pdf" appears nowhere in the
  // result.
  const auto placement = resolved(chosen, "ignored.pdf");
  EXPECT_TRUE(placement.chosen);
  EXPECT_EQ(placement.final_path, chosen);
  // Both missing levels, "picked" and "deep", exist after resolving alone, before any move.
  EXPECT_TRUE(fs::is_directory(chosen.parent_path()));

  std::ofstream(chosen) << "old";  // the user agreed to replace it in the dialog
  const auto part = part_for(placement, "new");
  const auto placed = move_into_place(record, folders, placement, "d1", part);
  ASSERT_TRUE(placed.has_value()) << placed.error().text;
  EXPECT_EQ(*placed, chosen);
  EXPECT_EQ(read_all(chosen), "new");
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(saved_downloads::lookup(record, folders, "d1").value(), chosen);
}

TEST_F(Placing, WithoutTheRecordsFolderAChosenPlaceIsStillFilledButNotRecorded) {
  folders.failures.set("data_dir", "no profile");
  const auto placement = resolved(root.path() / "x.pdf", "x.pdf");
  const auto part = part_for(placement, "body");
  CaptureStderr();
  const auto placed = move_into_place(record, folders, placement, "d1", part);
  EXPECT_EQ(GetCapturedStderr(), "无法获取下载记录目录：no profile\n");
  ASSERT_TRUE(placed.has_value()) << placed.error().text;
  EXPECT_EQ(read_all(root.path() / "x.pdf"), "body");
  folders.failures.clear("data_dir");
  EXPECT_EQ(saved_downloads::lookup(record, folders, "d1").value(), std::nullopt);
}

TEST_F(Placing, WithoutAChosenPlaceTheFileTakesAFreeNameInDownloadsAndIsNotRecorded) {
  fs::create_directories(downloads());
  // The bare name and number 1 are taken, so the search goes from "x.pdf" past "x (1).pdf" to "x
  // (2).pdf", with the number placed before the extension.
  std::ofstream(downloads() / "x.pdf") << "first";
  std::ofstream(downloads() / "x (1).pdf") << "second";
  const auto placement = resolved(std::nullopt, "x.pdf");
  EXPECT_FALSE(placement.chosen);
  EXPECT_EQ(placement.final_path, downloads() / "x (2).pdf");

  const auto placed =
      move_into_place(record, folders, placement, "ignored", part_for(placement, "third"));
  ASSERT_TRUE(placed.has_value()) << placed.error().text;
  EXPECT_EQ(*placed, downloads() / "x (2).pdf");
  EXPECT_EQ(read_all(downloads() / "x.pdf"), "first");
  EXPECT_EQ(read_all(downloads() / "x (2).pdf"), "third");
  EXPECT_FALSE(fs::exists(root.path() / "data" / "saved-downloads.json"));
}

TEST_F(Placing, ANameTakenMeanwhileInDownloadsIsNeverReplaced) {
  const auto placement = resolved(std::nullopt, "race.txt");
  EXPECT_EQ(placement.final_path, downloads() / "race.txt") << "the Downloads folder was created";
  const auto part = part_for(placement, "ours");
  // Taken after resolving found the name free, so final_path is stale by the time of the move. The
  // move has to look again and lands on "race (1).txt"; callers must therefore use the returned
  // path, not the placement's.
  std::ofstream(downloads() / "race.txt") << "theirs";
  const auto placed = move_into_place(record, folders, placement, std::nullopt, part);
  ASSERT_TRUE(placed.has_value()) << placed.error().text;
  EXPECT_EQ(*placed, downloads() / "race (1).txt");
  EXPECT_EQ(read_all(downloads() / "race.txt"), "theirs");
  EXPECT_EQ(read_all(downloads() / "race (1).txt"), "ours");
}

TEST_F(Placing, FoldersThatCannotBeHadGiveTheirOwnSentences) {
  // A regular file sits where a parent folder is needed, so the folder cannot be created.
  std::ofstream(root.path() / "file") << "x";
  const auto blocked = resolve_destination(folders, root.path() / "file" / "x.pdf", "x.pdf");
  ASSERT_FALSE(blocked.has_value());
  // rfind with position 0 tests for a prefix; the rest of the sentence is not pinned.
  EXPECT_EQ(blocked.error().text.rfind("创建目录失败：", 0), 0u) << blocked.error().text;

  std::ofstream(downloads()) << "a file where the folder belongs";
  const auto no_folder = resolve_destination(folders, std::nullopt, "x.pdf");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().text.rfind("创建下载目录失败：", 0), 0u) << no_folder.error().text;

  // The file blocking Downloads is still there, yet the answer changes: the folder's location is
  // asked for before anything is created. The reason goes to stderr and the returned text leaves
  // it out.
  folders.failures.set("downloads_dir", "no such folder");
  CaptureStderr();
  const auto unknown = resolve_destination(folders, std::nullopt, "x.pdf");
  EXPECT_EQ(GetCapturedStderr(), "[download] downloads directory unavailable: no such folder\n");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text, "无法访问系统下载目录");
}

TEST_F(Placing, EveryNumberedNameTakenRefusesToSave) {
  fs::create_directories(downloads());
  std::ofstream(downloads() / "full.bin") << "x";
  // With the bare name this makes 1000 taken names. The search ends at "full (999).bin" and fails
  // instead of trying 1000, so no placement is handed out.
  for (int i = 1; i <= 999; ++i)
    std::ofstream(downloads() / ("full (" + std::to_string(i) + ").bin")) << "x";
  const auto placement = resolve_destination(folders, std::nullopt, "full.bin");
  ASSERT_FALSE(placement.has_value());
  EXPECT_EQ(placement.error().text.rfind("保存文件失败：", 0), 0u) << placement.error().text;
}

TEST_F(Placing, AFailedRenameIsASaveFailureAndLeavesThePartFileToTheCaller) {
  // A folder stands at the chosen path.
  const auto chosen = root.path() / "taken";
  // A file cannot be renamed over a directory. Resolving still succeeds for this path, so the
  // error first appears at the move.
  fs::create_directories(chosen / "inside");
  const auto placement = resolved(chosen, "taken");
  const auto part = part_for(placement, "body");
  const auto placed = move_into_place(record, folders, placement, "d1", part);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error().text.rfind("保存文件失败：", 0), 0u) << placed.error().text;
  // The body survives under its part name after a failed move, and the caller has to deal with it.
  EXPECT_TRUE(fs::exists(part));
  EXPECT_FALSE(fs::exists(root.path() / "data" / "saved-downloads.json"));

  const auto in_downloads = resolved(std::nullopt, "y.pdf");
  // This part file is never written. The destination is free, so the missing source alone causes
  // the failure.
  const auto vanished = in_downloads.final_path.parent_path() / ".corvane-gone.part";
  const auto missing = move_into_place(record, folders, in_downloads, std::nullopt, vanished);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text.rfind("保存文件失败：", 0), 0u) << missing.error().text;
}

}  // namespace
}  // namespace corvane::delivery::download
