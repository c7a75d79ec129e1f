/*
 * Pins how a download gets its name on disk: a name is picked from the response header, the URL or
 * the page, reduced to characters a Windows file name may hold, and numbered if the folder already
 * has it. The first two steps are string functions driven by tables, and a failing row prints its
 * input. The last one runs against a real temporary folder that fills up as the test goes on, so
 * the order of its statements matters.
 */
#include "corvane/delivery/file_names.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::delivery {
namespace {

TEST(DownloadFileName, TakesTheFirstUsableNameFromHeaderUrlAndPage) {
  struct Case {
    std::optional<std::string> disposition;
    std::string url;
    std::string name;
    std::string expected;
  };
  // The parameter decodes to /docs\x.pdf, so x.pdf comes out only if both kinds of slash count as
  // separators after decoding.
  const std::string docs = "https://box.test/f?path=%2Fdocs%5Cx.pdf";
  // The sources are tried as header, URL, page name, and one that cleans to nothing passes the
  // turn on. With "..." in the header and no path in the URL, page.doc wins; when the page name is
  // only dots and question marks too, download.bin remains.
  const std::vector<Case> cases = {
      {"attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf", "", "", "报告.pdf"},
      {"attachment; FILENAME*=utf-8''%e6%8a%a5.pdf; size=3", "", "", "报.pdf"},
      // Only a "''" pair ends the charset; a language between two quotes stays in the name.
      {"attachment; filename*=UTF-8'en'a.txt", "", "", "UTF-8'en'a.txt"},
      {"attachment; filename=\"a:b?.txt\"", "", "", "ab.txt"},
      {"attachment; filename=\"...\"", docs, "page.doc", "x.pdf"},
      {"attachment; filename=\"...\"", "https://box.test/f", "page.doc", "page.doc"},
      // A space before "=" is not the parameter.
      {"attachment; filename =a.txt", docs, "", "x.pdf"},
      {"attachment; filename=plain.txt; filename*=UTF-8''starred.txt", "", "", "starred.txt"},
      // A starred form that comes out empty leaves the plain one.
      {"attachment; filename*=UTF-8''%2E%2E; filename=plain.txt", "", "", "plain.txt"},
      // No percent-decoding in the plain form; a broken escape stays in the starred one.
      {"inline; filename=a%20b.txt", "", "", "a%20b.txt"},
      {"inline; filename*=UTF-8''100%zz.txt", "", "", "100%zz.txt"},
      // Invalid UTF-8 after decoding is replaced, not dropped.
      {"attachment; filename*=UTF-8''a%FFb.txt", "", "",
       "a\xEF\xBF\xBD"
       "b.txt"},
      {std::nullopt, docs, "page.doc", "x.pdf"},
      {std::nullopt, "https://box.test/f?path=a&path=b.txt", "", "a"},
      {std::nullopt, "not a url?path=x.pdf", "page.doc", "page.doc"},
      {std::nullopt, "https://box.test/f", "..??..", "download.bin"},
      {"attachment", "", "", "download.bin"},
  };
  for (const auto& c : cases) {
    const auto disposition =
        c.disposition ? std::optional<std::string_view>(*c.disposition) : std::nullopt;
    EXPECT_EQ(content_disposition::filename(disposition, c.url, c.name), c.expected)
        << c.disposition.value_or("<none>") << " | " << c.url << " | " << c.name;
  }
}

TEST(DownloadFileName, CleaningKeepsOnlyWhatAWindowsFileNameMayHold) {
  // An empty result means no usable name is left, as for ".." or a path that ends in a separator.
  // U+0085 is a control character and goes, while U+00A0 stays, so the cleaning has to work on
  // code points, not bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Users\\me\\报告.pdf", "报告.pdf"},
      {"../../etc/passwd", "passwd"},
      {"a\tb\x7F"
       "c\xC2\x85"
       "d\xC2\xA0"
       "e.txt",
       "abcd\xC2\xA0"
       "e.txt"},
      {"<\"x*|y\">:?.txt", "xy.txt"},
      {"  .hidden.  ", "hidden"},
      {"..", ""},
      {"dir/", ""},
      {"CON", "CON"},
      {"a\xFF.txt", "a\xEF\xBF\xBD.txt"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(download::sanitize_file_name(text), expected) << text;
}

TEST(DownloadFileName, AFreeNameNumbersTheStemAndKeepsTheLastExtension) {
  testing::TempDir folder;
  const auto touch = [&](const std::string& name) { std::ofstream(folder.path() / name) << "x"; };
  const auto free_name = [&](const std::string& name) {
    const auto path = download::unique_path(folder.path(), name);
    return path ? path->filename().string() : std::string("<none>");
  };
  EXPECT_EQ(free_name("报告.pdf"), "报告.pdf");
  // Takes the name just returned, so the next call has to move on to the following number.
  touch("报告.pdf");
  EXPECT_EQ(free_name("报告.pdf"), "报告 (1).pdf");
  touch("报告 (1).pdf");
  EXPECT_EQ(free_name("报告.pdf"), "报告 (2).pdf");
  touch("a.tar.gz");
  EXPECT_EQ(free_name("a.tar.gz"), "a.tar (1).gz");
  // A leading dot starts no extension, so the number goes after the whole name.
  touch(".env");
  EXPECT_EQ(free_name(".env"), ".env (1)");
  touch("README");
  EXPECT_EQ(free_name("README"), "README (1)");
  std::filesystem::create_directory(folder.path() / "notes.txt");
  EXPECT_EQ(free_name("notes.txt"), "notes (1).txt") << "a folder takes the name too";
  // The link's target never exists, so an existence check that follows links would wrongly report
  // this name as free.
  std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "link.txt");
  EXPECT_EQ(free_name("link.txt"), "link (1).txt") << "so does a dangling link";

  touch("full.bin");
  // Together with full.bin this takes all names up to full (999).bin, where the search ends with
  // no path instead of trying 1000.
  for (int i = 1; i <= 999; ++i) touch("full (" + std::to_string(i) + ").bin");
  EXPECT_EQ(free_name("full.bin"), "<none>");
}

}  // namespace
}  // namespace corvane::delivery
