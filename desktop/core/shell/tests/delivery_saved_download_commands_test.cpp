/*
 * Sends the get_downloaded_file, reveal_downloaded_file and reveal_in_folder commands through the
 * assembled application's bridge, over fake desktop services, and compares the text of each
 * answer. The fixture puts a finished download on disk and into the JSON record, and the commands
 * then look that record up by download id. Fixture and commands share the temporary folder, the
 * record file in it and the fake shell's request log. A test therefore saves first and asks
 * afterwards, and can spoil the file or the record in between.
 */
#include "corvane/delivery/saved_download_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "corvane/delivery/saved_downloads.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::delivery {
namespace {

namespace fs = std::filesystem;

const std::string own_page = std::string(platform::local_origin) + "/index.html";

// A shell that fails, optionally after taking the file away first, as a
// reveal racing a deletion would.
class FailingShell final : public platform::Shell {
 public:
  Result<void> open_url(const std::string&) override { return fail("unused"); }
  Result<void> open_path(const std::filesystem::path&) override { return fail("unused"); }
  Result<void> reveal(const std::filesystem::path& path) override {
    // Removing the file before failing means that a check made after the failure no longer finds
    // it, which is what turns the error into a plain "false".
    if (delete_first) fs::remove(path);
    return fail("no file manager");
  }
  bool delete_first = false;
};

// The assembled program's bridge over the fakes, called as the page calls it.
struct SavedDownloadCommands : ::testing::Test {
  SavedDownloadCommands() {
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    // The application holds a pointer, so a test can swap the whole bundle by assigning another
    // one here.
    app->desktop = &desktop;
  }

  Result<platform::Answer> call(const std::string& command, nlohmann::json args,
                                const std::string& label = "main",
                                const std::string& url = own_page) {
    auto window = fakes.windows.find(label);
    if (!window) {
      platform::WindowConfig config;
      config.label = label;
      config.url = url;
      window = fakes.windows.open(std::move(config));
    }
    // A window found by its label keeps the address of the previous call, so it is set each time.
    // "main" can pose as a remote page in one call and be back on the own page in the next.
    std::static_pointer_cast<platform::fake::FakeWebView>(window)->set_url(url);
    auto answer = testing::PendingCall(*app->bridge, command, std::move(args), window).wait();
    // A call without an answer becomes an ordinary failure, so the test reports a text mismatch.
    if (!answer) return fail(command + " never answered");
    return std::move(*answer);
  }

  // "true", "false", "null" or the refusal text.
  std::string outcome(const std::string& command, nlohmann::json args,
                      const std::string& label = "main", const std::string& url = own_page) {
    return testing::answer_text(call(command, std::move(args), label, url));
  }

  fs::path saved(const std::string& name) const { return root.path() / "picked" / name; }

  // A finished download saved to `name` under `id`, as the download path leaves it.
  fs::path save(const std::string& name, const std::string& id) {
    // The part file sits in the same folder as the final name. The stream is a temporary, so its
    // bytes are written and the file closed before the record step runs.
    const auto part = saved(".corvane-0000000000000007.part");
    fs::create_directories(part.parent_path());
    std::ofstream(part) << "pdf";
    auto state = app->states.find<SavedDownloads>();
    auto file = saved_downloads::file_path(fakes.folders);
    EXPECT_TRUE(
        saved_downloads::record_saved_file(*state, *file, id, part, saved(name)).has_value());
    return saved(name);
  }

  // Spelled out here instead of asked of saved_downloads::file_path, so a change of location there
  // shows up as a failing test.
  fs::path record_file() const { return root.path() / "local" / "saved-downloads.json"; }

  // Order matters: the fakes need the folder, the bundle needs the fakes, and the application,
  // declared last, is destroyed before the bundle it points to.
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  std::unique_ptr<shell::Application> app = shell::assemble();
};

TEST_F(SavedDownloadCommands, AnUnrecordedIdIsNoFileAndWritesNothing) {
  EXPECT_EQ(outcome("get_downloaded_file", {{"downloadId", "never"}}), "false");
  EXPECT_EQ(outcome("reveal_downloaded_file", {{"downloadId", "never"}}), "false");
  // A lookup that finds nothing must not create the record either.
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_TRUE(fakes.shell.requests().empty());
}

TEST_F(SavedDownloadCommands, ARecordedFileIsFoundAndShownUntilItIsGone) {
  const auto file = save("报告.pdf", "d1");
  EXPECT_EQ(outcome("get_downloaded_file", {{"downloadId", "d1"}}), "true");
  EXPECT_EQ(outcome("reveal_downloaded_file", {{"downloadId", "d1"}}), "true");
  // One entry for two commands: the lookup leaves the shell alone, and the reveal passes the
  // canonical path.
  EXPECT_EQ(fakes.shell.requests(),
            std::vector<std::string>{"reveal " + fs::canonical(file).string()});

  fs::remove(file);
  fs::create_directory(file);  // a folder of the same name is no saved file either
  EXPECT_EQ(outcome("get_downloaded_file", {{"downloadId", "d1"}}), "false");
  EXPECT_EQ(outcome("reveal_downloaded_file", {{"downloadId", "d1"}}), "false");
  std::ifstream in(record_file());
  // The entry of a vanished file is dropped from the record, which leaves an empty object behind.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
}

TEST_F(SavedDownloadCommands, AFileDeletedBeforeItsRevealIsNoFailure) {
  FailingShell failing;
  // The same fakes in the usual order, with the failing shell in the shell's place.
  platform::Desktop with_failing_shell{fakes.windows,  fakes.loop,        fakes.dialogs,
                                       fakes.folders,  fakes.credentials, fakes.clipboard,
                                       failing,        fakes.power,       fakes.deep_links,
                                       fakes.registry, fakes.computer,    fakes.processes};
  app->desktop = &with_failing_shell;
  save("a.pdf", "a");
  failing.delete_first = true;
  // The file is still there when the command starts and is gone once the shell has failed, so the
  // answer is "false" and not the shell's error.
  EXPECT_EQ(outcome("reveal_downloaded_file", {{"downloadId", "a"}}), "false");

  save("b.pdf", "b");
  failing.delete_first = false;
  // Here the file survives the failure, so the shell's text comes through behind the prefix.
  EXPECT_EQ(outcome("reveal_downloaded_file", {{"downloadId", "b"}}),
            "无法打开文件夹：no file manager");
  EXPECT_EQ(outcome("reveal_in_folder", {{"path", saved("b.pdf").string()}}),
            "无法打开文件夹：no file manager");
}

TEST_F(SavedDownloadCommands, RevealInFolderShowsAnExistingPathOnly) {
  fs::create_directories(saved("sub"));
  // "picked/sub/.." exists and resolves to "picked", which is the path the shell receives. Success
  // carries no value, hence "null".
  EXPECT_EQ(outcome("reveal_in_folder", {{"path", (saved("sub") / "..").string()}}), "null");
  EXPECT_EQ(fakes.shell.requests(),
            std::vector<std::string>{"reveal " + fs::canonical(saved("")).string()});

  const auto missing = outcome("reveal_in_folder", {{"path", saved("missing.pdf").string()}});
  // Finding the prefix at position 0 is a starts-with check. The detail after it must be present
  // but its wording is left open.
  EXPECT_EQ(missing.rfind("无法打开文件夹：", 0), 0u) << missing;
  EXPECT_GT(missing.size(), std::string("无法打开文件夹：").size());
  // Still the one request from above: a missing path is refused before the shell is asked.
  EXPECT_EQ(fakes.shell.requests().size(), 1u);
}

TEST_F(SavedDownloadCommands, RecordFailuresRejectTheLookups) {
  fs::create_directories(record_file().parent_path());
  // Valid JSON of the wrong kind: an array is reported as unreadable and not taken for an empty
  // record.
  std::ofstream(record_file()) << "[]";
  for (const char* command : {"get_downloaded_file", "reveal_downloaded_file"})
    EXPECT_EQ(outcome(command, {{"downloadId", "a"}}).rfind("无法读取下载记录：", 0), 0u)
        << command;

  // Without the folder the record cannot even be located, and that has a text of its own.
  fakes.folders.failures.set("local_dir", "no profile");
  EXPECT_EQ(outcome("get_downloaded_file", {{"downloadId", "a"}}),
            "无法获取下载记录目录：no profile");
}

TEST_F(SavedDownloadCommands, OnlyTheMainWindowOnTheOwnOriginMayCallThemAndArgumentsAreChecked) {
  // The file exists and is recorded, so the refusals below come from the caller and not from a
  // failed lookup.
  const auto file = save("a.pdf", "a");
  struct Case {
    std::string label;
    std::string url;
    std::string refusal;
  };
  // Each case departs from the permitted caller in one respect: another window label twice, then a
  // port in the address.
  const std::vector<Case> cases = {
      {"browser", own_page, std::string(not_main_page_for_files)},
      {"auth", own_page, std::string(not_main_page_for_files)},
      {"main", "corvane://localhost:8080/index.html", std::string(not_main_page_for_files)},
  };
  const std::vector<std::pair<std::string, nlohmann::json>> commands = {
      {"get_downloaded_file", {{"downloadId", "a"}}},
      {"reveal_downloaded_file", {{"downloadId", "a"}}},
      {"reveal_in_folder", {{"path", file.string()}}},
  };
  for (const auto& [command, args] : commands) {
    for (const auto& c : cases)
      EXPECT_EQ(outcome(command, args, c.label, c.url), c.refusal)
          << command << " from " << c.label << " " << c.url;
    // A remote page never reaches the command at all.
    EXPECT_EQ(outcome(command, args, "main", "https://example.test/"),
              "Command " + command + " not allowed by ACL");
  }
  EXPECT_TRUE(fakes.shell.requests().empty());

  // From the permitted page the arguments are checked next: a missing key, a number and a null are
  // each refused by the argument's name.
  EXPECT_EQ(outcome("get_downloaded_file", nlohmann::json::object())
                .rfind("invalid args `downloadId`", 0),
            0u);
  EXPECT_EQ(
      outcome("reveal_downloaded_file", {{"downloadId", 7}}).rfind("invalid args `downloadId`", 0),
      0u);
  EXPECT_EQ(outcome("reveal_in_folder", {{"path", nullptr}}).rfind("invalid args `path`", 0), 0u);
}

}  // namespace
}  // namespace corvane::delivery
