/*
 * Runs the save_text_file command from the page's call to the file on disk, with dialogs and
 * folders faked. The caller is checked first, then the suggested name and the size, and only then
 * is a dialog shown. The dialog's answer is checked in turn before a temporary file is written and
 * renamed over the target. A test queues the dialog's answer before calling save, which returns
 * either the JSON result or the refusal sentence as one string.
 */
#include "corvane/delivery/save_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "file_commands_fixture.hpp"

namespace corvane::delivery::save_text {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte order mark; its three bytes count toward the size limit.
const std::string mark = "\xEF\xBB\xBF";

struct SaveText : delivery::fixture::FileCommands {
  // The command does not create the target's folder, so the tests need it in place beforehand.
  SaveText() { fs::create_directories(root.path() / "picked"); }

  // The defaults are a caller that is let through, so a test names label and url only to be
  // refused.
  std::string save(const std::string& name, const std::string& content,
                   const std::string& label = "main",
                   const std::string& url = delivery::fixture::own_page) {
    return outcome("save_text_file", {{"name", name}, {"content", content}}, label, url);
  }

  static std::string saved(const fs::path& path) {
    // Members keep their insertion order and dump adds no spaces, so the expected answer can be
    // compared as exact text.
    nlohmann::ordered_json out;
    out["cancelled"] = false;
    out["name"] = path.filename().string();
    out["path"] = path.string();
    return out.dump();
  }

  fs::path picked(const std::string& name) const { return root.path() / "picked" / name; }

  // Nothing but `names` in the folder: no temporary file was left behind.
  void expect_only(const std::vector<std::string>& names) const {
    EXPECT_EQ(files_in(root.path() / "picked"), names);
  }
};

TEST(ExportFileName, AcceptsPlainCsvAndTxtNamesOnly) {
  // Length is counted in UTF-16 units, not bytes: 88 of these make 176 units, and ".csv" brings
  // the name to 180, which passes at 356 bytes. One more letter makes 181 and is refused.
  const std::string emoji = "\xF0\x9F\x93\x8A";  // two UTF-16 units
  std::string emoji_176;
  for (int i = 0; i < 88; ++i) emoji_176 += emoji;
  // Device names match in either case and against the text before the first dot, so "nul.tar.txt"
  // is refused while "com0.csv", "com10.csv" and "console.csv" pass. Control characters are
  // refused up to U+009F, but the no-break space U+00A0 is allowed.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"report.csv", true},
      {"Report.CSV", true},
      {"log.TxT", true},
      {"com0.csv", true},
      {"lpt0.txt", true},
      {"com10.csv", true},
      {"console.csv", true},
      {"报表 2024.csv", true},
      {"a\u00A0b.txt", true},
      {std::string(176, 'a') + ".csv", true},
      {emoji_176 + ".csv", true},
      {"", false},
      {".csv", true},
      {"con.csv", false},
      {"CON.txt", false},
      {"nul.tar.txt", false},
      {"LPT1.txt", false},
      {"com9.csv", false},
      {"aux", false},
      {"a.csv ", false},
      {"a.csv.", false},
      {"a|b.csv", false},
      {"a/b.csv", false},
      {"a\\b.csv", false},
      {"a:b.csv", false},
      {"a*b.csv", false},
      {"a?b.csv", false},
      {"a\"b.csv", false},
      {"a<b.csv", false},
      {"a>b.csv", false},
      {"a\tb.csv", false},
      {"a\x7F"
       "b.csv",
       false},
      {"a\u0085b.csv", false},
      {"a\u009Fb.csv", false},
      {"report.xlsx", false},
      {"report.csvx", false},
      {"csv", false},
      {std::string(177, 'a') + ".csv", false},
      {emoji_176 + "a.csv", false},
  };
  for (const auto& [name, accepted] : cases) EXPECT_EQ(is_export_file_name(name), accepted) << name;
}

TEST_F(SaveText, ACsvExportGetsAByteOrderMarkAndTheDialogFiltersItsExtension) {
  const auto chosen = picked("Report.CSV");
  fakes.dialogs.choose_next_file(chosen);
  EXPECT_EQ(save("Report.CSV", "a,b"), saved(chosen));
  // The extension is recognized in capitals too, so "Report.CSV" gets the mark.
  EXPECT_EQ(content(chosen), mark + "a,b");
  expect_only({"Report.CSV"});

  const auto shown = fakes.dialogs.file_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].suggested_name, "Report.CSV");
  EXPECT_EQ(shown[0].folder, downloads());
  ASSERT_EQ(shown[0].filters.size(), 1u);
  EXPECT_EQ(shown[0].filters[0].name, "文本文件");
  // The filter keeps the spelling of the suggested name instead of lowering it to "csv".
  EXPECT_EQ(shown[0].filters[0].extensions, std::vector<std::string>{"CSV"});
}

TEST_F(SaveText, AMarkIsNeverDoubledAndTextFilesGetNone) {
  // The extension decides, not the content: comma-separated text in a .txt file gets no mark, and
  // an empty .csv becomes a file of the mark alone.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"marked.csv", mark + "x,y", mark + "x,y"},
      {"plain.txt", "line", "line"},
      {"empty.csv", "", mark},
      {"typed-as-text.txt", "a,b", "a,b"},
  };
  for (const auto& [name, text, written] : cases) {
    fakes.dialogs.choose_next_file(picked(name));
    EXPECT_EQ(save(name, text), saved(picked(name))) << name;
    EXPECT_EQ(content(picked(name)), written) << name;
  }
}

TEST_F(SaveText, TheLimitCountsTheAddedMark) {
  const std::string full(max_export_bytes, 'x');
  fakes.dialogs.choose_next_file(picked("full.txt"));
  EXPECT_EQ(save("full.txt", full), saved(picked("full.txt")));
  EXPECT_EQ(fs::file_size(picked("full.txt")), max_export_bytes);

  // The same content that just fitted as .txt is three bytes over as .csv, because the mark would
  // be added.
  EXPECT_EQ(save("full.csv", full), std::string(content_too_large));
  EXPECT_EQ(save("over.txt", full + "x"), std::string(content_too_large));
  fakes.dialogs.choose_next_file(picked("marked.csv"));
  // The content already carries its mark, so nothing is added and 3 + (max_export_bytes - 3) is
  // exactly the limit.
  EXPECT_EQ(save("marked.csv", mark + std::string(max_export_bytes - 3, 'x')),
            saved(picked("marked.csv")));
  // Four saves but two dialogs: content over the limit is refused before the user is asked for a
  // place.
  EXPECT_EQ(fakes.dialogs.file_dialogs().size(), 2u);
}

TEST_F(SaveText, NamesAreRefusedBeforeAnyDialog) {
  for (const std::string name : {"con.csv", "LPT1.txt", "a.csv ", "a|b.csv", "report.xlsx", ""})
    EXPECT_EQ(save(name, "x"), std::string(suggested_name_invalid)) << name;
  // 177 letters and ".csv" make 181 units, one over the longest accepted name.
  EXPECT_EQ(save(std::string(177, 'n') + ".csv", "x"), std::string(suggested_name_invalid));
  EXPECT_TRUE(fakes.dialogs.file_dialogs().empty());
}

TEST_F(SaveText, ADismissedDialogWritesNothing) {
  // An empty choice stands for the user closing the dialog; the answer then has no name or path.
  fakes.dialogs.choose_next_file(std::nullopt);
  EXPECT_EQ(save("a.csv", "x"), R"({"cancelled":true})");
  expect_only({});
}

TEST_F(SaveText, ADialogThatFailedIsReportedNotTakenForACancellation) {
  using Kind = platform::FileDialogFailure::Kind;
  // A dialog that could not be shown has its own sentence, while a location that is not a local
  // path gets the same refusal as a relative one.
  fakes.dialogs.fail_next_file({Kind::not_shown, "the loop has ended"});
  EXPECT_EQ(save("a.csv", "x"), "系统保存窗口已关闭");
  fakes.dialogs.fail_next_file(
      {Kind::not_a_path, "the chosen location is not a local file: sftp://h/a.csv"});
  EXPECT_EQ(save("a.csv", "x"), std::string(place_invalid));
  expect_only({});
}

TEST_F(SaveText, TheDialogsAnswerIsCheckedBeforeAnythingIsWritten) {
  // The trailing "" gives a path with no file name. The byte FF never occurs in UTF-8, so such a
  // name could not go into the JSON answer. The last two break the rule for suggested names, which
  // applies to the chosen name as well but with a different sentence.
  const std::vector<std::pair<fs::path, std::string_view>> answers = {
      {"relative/a.csv", place_invalid},
      {root.path() / "picked" / "", chosen_name_unusable},
      {root.path() / "picked" / "bad\xFF.csv", chosen_name_unusable},
      {root.path() / "picked" / "report.xlsx", chosen_name_invalid},
      {root.path() / "picked" / "con.csv", chosen_name_invalid},
  };
  for (const auto& [answer, refusal] : answers) {
    fakes.dialogs.choose_next_file(answer);
    EXPECT_EQ(save("a.csv", "x"), std::string(refusal)) << answer;
  }
  expect_only({});
}

TEST_F(SaveText, AnExistingFileIsReplacedWholeOrLeftAsItWas) {
  const auto chosen = picked("a.txt");
  write(chosen, "old");
  fakes.dialogs.choose_next_file(chosen);
  EXPECT_EQ(save("a.txt", "new"), saved(chosen));
  EXPECT_EQ(content(chosen), "new");

  // A folder in the way makes the rename fail after the temporary file was written.
  fs::create_directories(picked("b.csv") / "inside");
  fakes.dialogs.choose_next_file(picked("b.csv"));
  EXPECT_EQ(save("b.csv", "x"), std::string(write_failed));
  // The folder in the way keeps its content; a failed save clears nothing to make room.
  EXPECT_TRUE(fs::is_directory(picked("b.csv") / "inside"));
  // A folder that is not there: the temporary file cannot be made.
  fakes.dialogs.choose_next_file(picked("missing") / "c.csv");
  EXPECT_EQ(save("c.csv", "x"), std::string(write_failed));
  // The listing also shows that the temporary file of the failed rename was removed and that
  // "missing" was not created.
  expect_only({"a.txt", "b.csv"});
  EXPECT_EQ(content(chosen), "new");
}

TEST_F(SaveText, WithoutADownloadsFolderTheDialogOpensWhereItLikes) {
  // Not knowing Downloads costs only the dialog's starting folder; the save itself goes through.
  fakes.folders.failures.set("downloads_dir", "unknown");
  fakes.dialogs.choose_next_file(picked("a.txt"));
  EXPECT_EQ(save("a.txt", "x"), saved(picked("a.txt")));
  ASSERT_EQ(fakes.dialogs.file_dialogs().size(), 1u);
  EXPECT_TRUE(fakes.dialogs.file_dialogs()[0].folder.empty());
}

TEST_F(SaveText, OnlyTheMainWindowOnTheProgramsOwnPageMayAskAndIsCheckedFirst) {
  // Each call also has a reserved name and oversized content, so getting caller_refused proves
  // that the caller is checked before either. In the last row the port alone makes the page
  // foreign.
  for (const auto& [label, url] : std::vector<std::pair<std::string, std::string>>{
           {"browser", delivery::fixture::own_page},
           {"auth", delivery::fixture::own_page},
           {"main", "corvane://localhost:1/index.html"}})
    EXPECT_EQ(save("con.csv", std::string(max_export_bytes + 1, 'x'), label, url),
              std::string(caller_refused))
        << label << " " << url;
  // The caller is allowed here, so the missing argument is what gets reported, again without a
  // dialog.
  EXPECT_EQ(outcome("save_text_file", {{"name", "a.csv"}}),
            "invalid args `content` for command `save_text_file`: command save_text_file missing "
            "required key content");
  EXPECT_TRUE(fakes.dialogs.file_dialogs().empty());
}

}  // namespace
}  // namespace corvane::delivery::save_text
