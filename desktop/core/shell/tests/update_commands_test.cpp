#include "corvane/update/update_commands.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/update/h5_state.hpp"

namespace corvane::update {
namespace {

const std::string own_page = std::string(platform::local_origin) + "/index.html";
const std::string bundle_id = "3f" + std::string(62, 'a');

// The assembled program's bridge over fake windows and a real data folder;
// every command here answers before the call returns.
struct BundleCommands : ::testing::Test {
  BundleCommands() {
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    app->desktop = &desktop;
  }
  ~BundleCommands() override {
    h5_bundle::BOOTED_BUNDLE.with([](std::string& booted) { booted.clear(); });
  }

  Result<platform::Answer> call(const std::string& command, const std::string& label = "main",
                                const std::string& url = own_page,
                                nlohmann::json args = nlohmann::json::object()) {
    auto window = fakes.windows.fake(label);
    if (window)
      window->set_url(url);
    else
      window = fakes.windows.open({.label = label, .url = url});
    std::optional<Result<platform::Answer>> outcome;
    app->bridge->call(
        {command, app->invoke_key, std::move(args), window},
        platform::Reply([&](Result<platform::Answer> value) { outcome = std::move(value); }));
    EXPECT_TRUE(outcome.has_value()) << command << " did not answer at once";
    return outcome ? std::move(*outcome) : corvane::fail("no answer");
  }
  // The JSON answer as text, or the rejection's text.
  std::string answer(const std::string& command, const std::string& label = "main",
                     const std::string& url = own_page,
                     nlohmann::json args = nlohmann::json::object()) {
    const auto outcome = call(command, label, url, std::move(args));
    if (!outcome) return outcome.error().text;
    return std::get<nlohmann::ordered_json>(*outcome).dump();
  }
  std::string activate(nlohmann::json args, const std::string& label = "main",
                       const std::string& url = own_page) {
    return answer("activate_h5_update", label, url, std::move(args));
  }

  void put_state(const std::string& text) const {
    std::filesystem::create_directories(bundle_dir);
    std::ofstream(state_file, std::ios::binary) << text;
  }
  std::string state_bytes() const {
    std::ifstream in(state_file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  ino_t state_inode() const {
    struct stat info {};
    stat(state_file.c_str(), &info);
    return info.st_ino;
  }
  static void boot(const std::string& id) {
    h5_bundle::BOOTED_BUNDLE.with([&](std::string& booted) { booted = id; });
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  std::unique_ptr<shell::Application> app = shell::assemble();
  std::filesystem::path bundle_dir = root.path() / "data" / "h5-bundles";
  std::filesystem::path state_file = bundle_dir / "state.json";
};

const std::string disabled = R"({"enabled":false,"phase":"disabled","version":"","message":""})";

TEST_F(BundleCommands, TheStatusIsDisabledForAnyWindowAndReadsNoFile) {
  for (const char* label : {"main", "browser", "auth"})
    EXPECT_EQ(answer("h5_update_status", label), disabled) << label;
  EXPECT_EQ(answer("h5_update_status", "main", own_page, {{"unused", 1}}), disabled);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data")) << "no folder made";

  put_state("{\"trial\":");
  EXPECT_EQ(answer("h5_update_status", "browser"), disabled);
  fakes.folders.failures.set("data_dir", "no home");
  EXPECT_EQ(answer("h5_update_status"), disabled);
  // Only a page the bridge counts as the program's own reaches any command.
  EXPECT_EQ(answer("h5_update_status", "main", "https://example.test/"),
            "Command h5_update_status not allowed by ACL");
}

TEST_F(BundleCommands, ActivationIsRefusedAfterTheArgumentAndTheCallerAreChecked) {
  put_state("not a record");
  struct Case {
    nlohmann::json args;
    std::string label, url, text;
  };
  const std::string missing =
      "invalid args `automatic` for command `activate_h5_update`: command activate_h5_update "
      "missing required key "
      "automatic";
  const std::vector<Case> cases = {
      {{{"automatic", true}}, "main", own_page, "资源更新未启用"},
      {{{"automatic", false}}, "main", own_page + "?from=settings#update", "资源更新未启用"},
      {{{"automatic", true}}, "browser", own_page, "不允许此页面管理更新"},
      {{{"automatic", false}}, "auth", own_page, "不允许此页面管理更新"},
      {{{"automatic", true}},
       "main",
       "corvane://localhost:8080/index.html",
       "不允许此页面管理更新"},
      {{{"automatic", true}},
       "main",
       "corvane://admin@localhost/index.html",
       "不允许此页面管理更新"},
      {{{"automatic", true}},
       "main",
       "https://example.test/index.html",
       "Command activate_h5_update not allowed by ACL"},
      {nlohmann::json::object(), "main", own_page, missing},
      {{{"automatic", nullptr}},
       "main",
       own_page,
       "invalid args `automatic` for command `activate_h5_update`: invalid type: null, expected a "
       "boolean"},
      {nlohmann::json::object(), "browser", own_page, missing},
      {{{"automatic", "yes"}},
       "main",
       own_page,
       "invalid args `automatic` for command `activate_h5_update`: invalid type: string \"yes\", "
       "expected a boolean"},
      {{{"automatic", 1}},
       "main",
       own_page,
       "invalid args `automatic` for command `activate_h5_update`: invalid type: integer `1`, "
       "expected a boolean"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(activate(c.args, c.label, c.url), c.text)
        << c.args.dump() << " " << c.label << " " << c.url;
  EXPECT_EQ(state_bytes(), "not a record") << "the record is neither read nor written";
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(bundle_dir), {}),
            std::vector<std::filesystem::path>{state_file});
}

TEST_F(BundleCommands, BootReadyWithoutARecordAnswersNullAndLeavesOnlyTheEmptyFolder) {
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  ASSERT_TRUE(std::filesystem::is_directory(bundle_dir));
  EXPECT_TRUE(std::filesystem::is_empty(bundle_dir));
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  EXPECT_TRUE(std::filesystem::is_empty(bundle_dir));
}

TEST_F(BundleCommands, BootReadyChecksTheCallerBeforeAnything) {
  for (const auto& [label, url] :
       std::vector<std::pair<std::string, std::string>>{{"browser", own_page},
                                                        {"main", "corvane://localhost:1/"},
                                                        {"main", "corvane://:pw@localhost/"}})
    EXPECT_EQ(answer("h5_boot_ready", label, url), "不允许此页面管理更新") << label << " " << url;
  EXPECT_EQ(answer("h5_boot_ready", "main", "https://example.test/"),
            "Command h5_boot_ready not allowed by ACL");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data")) << "nothing else happened";
}

TEST_F(BundleCommands, BootReadyReportsABrokenRecordAndLeavesIt) {
  for (const std::string& text :
       std::vector<std::string>{R"({"trial":true,"trial":true})", R"({"scheduled":"false"})", "",
                                std::string(8193, ' ')}) {
    put_state(text);
    EXPECT_EQ(answer("h5_boot_ready"),
              text.size() > 8192 ? "资源文件超过大小限制" : "资源更新状态损坏");
    EXPECT_EQ(state_bytes(), text);
  }
  std::filesystem::remove(state_file);
  std::filesystem::remove(bundle_dir);
  std::ofstream(bundle_dir) << "a file where the folder goes";
  EXPECT_EQ(answer("h5_boot_ready"), "资源更新存储不可用");
  fakes.folders.failures.set("data_dir", "no home");
  EXPECT_EQ(answer("h5_boot_ready"), "资源更新存储不可用");
}

TEST_F(BundleCommands, BootReadyKeepsTheTrialOfABundleNotLoadedForThisRun) {
  const std::string on_trial = R"({"active":")" + bundle_id + R"(","trial":true,"note":"kept"})";
  put_state(on_trial);
  const auto inode = state_inode();
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  boot("4e" + std::string(62, 'b'));
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  boot(bundle_id.substr(0, 63) + "A");
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  EXPECT_EQ(state_bytes(), on_trial);
  EXPECT_EQ(state_inode(), inode) << "never rewritten";

  // Nothing active: nothing to confirm, whatever was loaded.
  const std::string embedded = R"({"active":"","trial":true})";
  put_state(embedded);
  boot("");
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  EXPECT_EQ(state_bytes(), embedded);
}

TEST_F(BundleCommands, BootReadyEndsTheTrialOfTheLoadedActiveBundleOnce) {
  put_state(
      R"({"max_version":"1.4.0","trial":true,"active":")" + bundle_id +
      R"(","previous":"p","prepared":"q","scheduled":true,"prepared_version":"1.5.0","message":"m","x":1})");
  boot(bundle_id);
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  const std::string confirmed =
      R"({"active":")" + bundle_id +
      R"(","previous":"p","prepared":"q","scheduled":true,"trial":false,"max_version":"1.4.0","prepared_version":"1.5.0","message":"m"})";
  EXPECT_EQ(state_bytes(), confirmed);
  const auto inode = state_inode();
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  EXPECT_EQ(state_bytes(), confirmed);
  EXPECT_EQ(state_inode(), inode) << "a second call changes nothing";
  EXPECT_FALSE(std::filesystem::exists(bundle_dir / "state.json.part"));
}

TEST_F(BundleCommands, AFailedRewriteKeepsTheTrialOnTheDisk) {
  const std::string on_trial = R"({"active":")" + bundle_id + R"(","trial":true})";
  put_state(on_trial);
  std::filesystem::create_symlink("/dev/full", bundle_dir / "state.json.part");
  boot(bundle_id);
  EXPECT_EQ(answer("h5_boot_ready"), "无法保存更新记录");
  EXPECT_EQ(state_bytes(), on_trial);
  std::filesystem::remove(bundle_dir / "state.json.part");
  EXPECT_EQ(answer("h5_boot_ready"), "null");
  EXPECT_NE(state_bytes(), on_trial);
}

// The locks are process-wide and stay broken, so each is broken in a child process.
TEST_F(BundleCommands, ABrokenLockGivesTheUnavailableState) {
  const auto expect_in_child = [&](auto&& body, const std::string& expected) {
    EXPECT_EXIT(
        {
          const std::string got = body();
          std::fputs(got.c_str(), stderr);
          std::exit(got == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << expected;
  };
  put_state(R"({"active":")" + bundle_id + R"(","trial":true})");
  expect_in_child(
      [&] {
        h5_bundle::STATE_LOCK.poison();
        return answer("h5_boot_ready");
      },
      "资源状态不可用");
  expect_in_child(
      [&] {
        h5_bundle::BOOTED_BUNDLE.poison();
        return answer("h5_boot_ready");
      },
      "资源状态不可用");
  // With nothing active the loaded bundle is not looked at.
  put_state(R"({"trial":true})");
  expect_in_child(
      [&] {
        h5_bundle::BOOTED_BUNDLE.poison();
        return answer("h5_boot_ready");
      },
      "null");
  // The caller is refused before any lock is taken; the status takes none.
  expect_in_child(
      [&] {
        h5_bundle::STATE_LOCK.poison();
        h5_bundle::BOOTED_BUNDLE.poison();
        return answer("h5_boot_ready", "browser") + answer("h5_update_status");
      },
      "不允许此页面管理更新" + disabled);
}

}  // namespace
}  // namespace corvane::update
