/*
 * Shares and opens documents through the share_file and open_external_file commands, with a local
 * HTTPS peer standing in for the box and fakes for clipboard and shell. A first request fetches
 * the document into the downloads folder and enters it in the LocalCopyIndex under its box path;
 * later requests for that path reuse the copy. The tests tell the two apart by the "reused" flag
 * in the answer and by the number of requests the peer has seen. Downloads made with download_file
 * feed the same index.
 */
#include "corvane/delivery/share_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "assembled_program.hpp"
#include "corvane/delivery/local_copy_index.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/testing/https_peer.hpp"
#include "file_commands_fixture.hpp"

namespace corvane::delivery::share {
namespace {

namespace fs = std::filesystem;
using corvane::testing::PeerRequest;
using corvane::testing::PeerResponse;

// A box on two host names that serves every document with the same body.
struct ShareCommands : delivery::fixture::FileCommands {
  ShareCommands() : FileCommands(shell::assembled_program) {
    // The first seam replaces the network settings and the second adds just its route, so both
    // host names lead to the same peer.
    app->settings.network = peer.seam_for("box.test");
    app->settings.network.routes.push_back(peer.seam_for("mirror.test").routes[0]);
  }

  void serve(PeerResponse next) {
    // The peer's handler reads the response under this same mutex, so it cannot see one that is
    // half replaced.
    std::lock_guard lock(response_mutex);
    response = std::move(next);
  }

  static std::string answer(const std::string& name, bool reused) {
    // An ordered object keeps "name" ahead of "reused", so the dump can be compared as text, for
    // example {"name":"n.txt","reused":false}.
    nlohmann::ordered_json out;
    out["name"] = name;
    out["reused"] = reused;
    return out.dump();
  }

  // The default name differs from the file names in the box paths, which shows that the path's own
  // name wins where there is one.
  std::string share(const std::string& url, const std::string& name = "page.bin") {
    return outcome("share_file", {{"url", url}, {"name", name}});
  }

  std::vector<std::string> clipboard() const { return fakes.clipboard.files(); }

  LocalCopyIndex& index() { return *app->states.find<LocalCopyIndex>(); }

  // The mutex, response and certificate authority come before the peer because its handler or
  // constructor uses them; the peer is destroyed first.
  std::mutex response_mutex;
  PeerResponse response{200, {}, "document"};
  corvane::testing::TestCa ca;
  corvane::testing::HttpsPeer peer{ca, {"box.test", "mirror.test"}, [this](const PeerRequest&) {
                                     std::lock_guard lock(response_mutex);
                                     return response;
                                   }};
};

// The path decodes to docs\📊报告.pdf, with %5C as the backslash.
const std::string report_url =
    "https://box.test/files?path=docs%5C%F0%9F%93%8A%E6%8A%A5%E5%91%8A.pdf";

TEST_F(ShareCommands, TheFirstShareFetchesIntoDownloadsAndLaterOnesReuseTheCopy) {
  const fs::path copy = downloads() / "📊报告.pdf";
  EXPECT_EQ(share(report_url), answer("📊报告.pdf", false));
  EXPECT_EQ(clipboard(), std::vector<std::string>{copy.string()});
  EXPECT_EQ(content(copy), "document");
  // The index key uses forward slashes although the address had a backslash.
  EXPECT_EQ(find_local_copy(index(), "docs/📊报告.pdf"), copy);
  ASSERT_EQ(peer.requests().size(), 1u);
  // The address goes out as it was spelled, with its escapes untouched.
  EXPECT_EQ(peer.requests()[0].target, "/files?path=docs%5C%F0%9F%93%8A%E6%8A%A5%E5%91%8A.pdf");

  // Emptied so that the check below proves the second share wrote the clipboard again.
  fakes.clipboard.set_files({});
  EXPECT_EQ(share(report_url), answer("📊报告.pdf", true));
  // Opening uses the copy that sharing fetched, and the name "x" has no effect.
  EXPECT_EQ(outcome("open_external_file", {{"url", report_url}, {"name", "x"}}),
            answer("📊报告.pdf", true));
  EXPECT_EQ(clipboard(), std::vector<std::string>{copy.string()});
  EXPECT_EQ(fakes.shell.requests(), std::vector<std::string>{"open_path " + copy.string()});
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(files_in(downloads()), std::vector<std::string>{"📊报告.pdf"});
}

TEST_F(ShareCommands, TheSameBoxPathOnAnotherHostWithForwardSlashesIsTheSameCopy) {
  EXPECT_EQ(share("https://box.test/a?path=dir%5Csub%5Cn.txt"), answer("n.txt", false));
  // Host, page and the extra query key differ, but both paths come down to dir/sub/n.txt, so the
  // copy is reused.
  EXPECT_EQ(share("https://mirror.test/b?x=1&path=dir/sub/n.txt"), answer("n.txt", true));
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(ShareCommands, AnAddressWithoutABoxPathIsFetchedEveryTimeAndNeverRemembered) {
  // No query, an empty path and a query without a path: none of them gives a key to remember a
  // copy by.
  const std::vector<std::string> addresses = {
      "https://box.test/plain", "https://box.test/q?path=", "https://box.test/q?other=docs/a.pdf"};
  for (const auto& url : addresses) {
    EXPECT_EQ(share(url, "x.bin"), answer("x.bin", false)) << url;
    // The first file is still there, so the second fetch has to take a numbered name.
    EXPECT_EQ(share(url, "x.bin"), answer("x (1).bin", false)) << url;
    // Clearing the folder lets the next address start from "x.bin" again.
    for (const auto& name : files_in(downloads())) fs::remove(downloads() / name);
  }
  // Three addresses, each fetched twice.
  EXPECT_EQ(peer.requests().size(), 6u);
  EXPECT_TRUE(index().copies.with([](auto& copies) { return copies.empty(); }).value());
}

TEST_F(ShareCommands, ACopyThatIsGoneEmptyOrAFolderIsFetchedAgainAndReplaced) {
  const std::string url = "https://box.test/f?path=a.pdf";
  // The rounds build on each other: each one spoils the copy that the previous round left in the
  // index.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> spoilers = {
      {"deleted", [](const fs::path& copy) { fs::remove(copy); }},
      {"emptied", [](const fs::path& copy) { fs::resize_file(copy, 0); }},
      {"a folder now",
       [](const fs::path& copy) {
         // A directory cannot be created while a file holds the name.
         fs::remove(copy);
         fs::create_directory(copy);
       }},
  };
  EXPECT_EQ(share(url), answer("a.pdf", false));
  for (const auto& [what, spoil] : spoilers) {
    const fs::path old_copy = *find_local_copy(index(), "a.pdf");
    spoil(old_copy);
    const auto asked = peer.requests().size();
    const auto again = share(url);
    const auto new_copy = find_local_copy(index(), "a.pdf");
    ASSERT_TRUE(new_copy) << what;
    // The new name is read from the index and not fixed here, since the old name may still be
    // taken, as by the folder in the last round.
    EXPECT_EQ(again, answer(new_copy->filename().string(), false)) << what;
    EXPECT_EQ(peer.requests().size(), asked + 1) << what;
    EXPECT_EQ(content(*new_copy), "document") << what;
    EXPECT_EQ(clipboard(), std::vector<std::string>{new_copy->string()}) << what;
    // The replacement is indexed in turn, so the following share is a reuse.
    EXPECT_EQ(share(url), answer(new_copy->filename().string(), true)) << what;
  }
}

TEST_F(ShareCommands, ADocumentSavedByADownloadIsSharedWithoutAFetch) {
  const fs::path chosen = root.path() / "picked" / "mine.pdf";
  fakes.dialogs.choose_next_file(chosen);
  const std::string url = "https://box.test/files?path=docs/m.pdf";
  ASSERT_NE(outcome("download_file", {{"url", url}, {"name", "m.pdf"}}).find("mine.pdf"),
            std::string::npos);
  // The answer has the name chosen in the dialog, not the "m.pdf" of the box path, and it is found
  // from another host with the other slash.
  EXPECT_EQ(share("https://mirror.test/other?path=docs%5Cm.pdf"), answer("mine.pdf", true));
  EXPECT_EQ(clipboard(), std::vector<std::string>{chosen.string()});
  // The single request is the download's own.
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(ShareCommands, AFailedFetchRejectsWithItsOwnTextAndRemembersNothing) {
  serve({404, {}, "gone"});
  EXPECT_EQ(share(report_url), "设备返回 HTTP 404");
  EXPECT_TRUE(clipboard().empty());
  EXPECT_FALSE(find_local_copy(index(), "docs/📊报告.pdf"));
  // The body of the 404 answer must not end up as a file.
  EXPECT_TRUE(files_in(downloads()).empty());
}

TEST_F(ShareCommands, AClipboardOrOpenerFailureKeepsTheFetchedCopyForTheNextTry) {
  fakes.clipboard.failures.set("write_files", "the clipboard cannot be taken");
  // The fetch and its index entry come before the clipboard write, so this failure loses only the
  // last step.
  EXPECT_EQ(share(report_url), "写入剪贴板失败：the clipboard cannot be taken");
  fakes.shell.failures.set("open_path", "no program for this type");
  EXPECT_EQ(outcome("open_external_file", {{"url", report_url}, {"name", "x"}}),
            "无法打开文件：no program for this type");
  fakes.clipboard.failures.clear("write_files");
  EXPECT_EQ(share(report_url), answer("📊报告.pdf", true));
  // Three commands, two of them failed, and still one fetch.
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(ShareCommands, AnUnusableIndexMeansAFetchEveryTimeWithoutAnError) {
  index().copies.poison();
  EXPECT_EQ(share(report_url), answer("📊报告.pdf", false));
  // The first file is on disk but cannot be looked up, so it is fetched again under a numbered
  // name.
  EXPECT_EQ(share(report_url), answer("📊报告 (1).pdf", false));
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST_F(ShareCommands, OnlyTheMainWindowOnTheProgramsOwnPageMayAsk) {
  // The bridge itself turns away pages from elsewhere; the rest reach the command.
  const std::vector<std::pair<std::string, std::string>> callers = {
      {"browser", delivery::fixture::own_page},
      {"main", "corvane://localhost:8080/index.html"},
      {"main", "corvane://user@localhost/index.html"},
  };
  for (const std::string command : {"share_file", "open_external_file"}) {
    for (const auto& [label, url] : callers)
      EXPECT_EQ(outcome(command, {{"url", report_url}, {"name", "x"}}, label, url),
                "仅主页面可访问本机文件")
          << command << " from " << label << " at " << url;
    EXPECT_EQ(outcome(command, {{"url", report_url}, {"name", "x"}}, "main",
                      "https://box.test/index.html"),
              "Command " + command + " not allowed by ACL");
  }
  // A window that cannot tell its address is refused by the bridge just like a foreign page.
  fakes.windows.fake("main")->failures.set("current_url", "no address");
  EXPECT_EQ(share(report_url), "Command share_file not allowed by ACL");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_TRUE(fakes.shell.requests().empty());
}

TEST_F(ShareCommands, TheBridgeRefusesMissingAndMistypedArguments) {
  EXPECT_EQ(outcome("share_file", {{"url", report_url}}),
            "invalid args `name` for command `share_file`: command share_file missing required "
            "key name");
  EXPECT_EQ(outcome("open_external_file", {{"url", 3}, {"name", "x"}}),
            "invalid args `url` for command `open_external_file`: invalid type: integer `3`, "
            "expected a string");
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace corvane::delivery::share
