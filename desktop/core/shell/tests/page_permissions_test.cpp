#include "corvane/shell/page_permissions.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/platform/fake/dialogs.hpp"
#include "corvane/platform/fake/services.hpp"
#include "corvane/platform/fake/windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/dialog_commands.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/opener_commands.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::shell {
namespace {

const std::string local_page = std::string(platform::local_origin) + "/index.html";

// The assembled program's own bridge, with its generated context, called
// the way a page would from fake windows. Every command here answers
// before the call returns.
struct Program : ::testing::Test {
  Program() {
    app->context = generated_context(std::make_unique<EmbeddedAssets>());
    EXPECT_TRUE(add_opener_commands(*app->bridge, app->context->permissions, shell).has_value());
    EXPECT_TRUE(add_dialog_commands(*app->bridge, dialogs).has_value());
  }

  std::shared_ptr<platform::fake::FakeWebView> window(const std::string& label,
                                                      const std::string& url) {
    if (auto open = windows.find(label)) {
      auto fake = std::static_pointer_cast<platform::fake::FakeWebView>(open);
      fake->set_url(url);
      return fake;
    }
    platform::WindowConfig config;
    config.label = label;
    config.url = url;
    return windows.open(std::move(config));
  }

  Result<platform::Answer> call(const std::string& command, const std::string& label = "main",
                                const std::string& url = local_page,
                                nlohmann::json args = nlohmann::json::object()) {
    std::optional<Result<platform::Answer>> outcome;
    app->bridge->call(
        {command, app->invoke_key, std::move(args), window(label, url)},
        platform::Reply([&](Result<platform::Answer> value) { outcome = std::move(value); }));
    EXPECT_TRUE(outcome.has_value()) << command << " did not answer at once";
    return outcome ? std::move(*outcome) : corvane::fail("no answer");
  }

  std::string failure(const std::string& command, const std::string& label = "main",
                      const std::string& url = local_page) {
    const auto outcome = call(command, label, url);
    return outcome ? "answered" : outcome.error().text;
  }

  std::unique_ptr<Application> app = assemble();
  platform::fake::FakeWindows windows;
  platform::fake::FakeShell shell;
  platform::fake::FakeDialogs dialogs;
};

TEST(PagePermissionTable, GrantsTheDefaultSetsToTheMainWindowsLocalPageOnly) {
  const auto table = PagePermissions::granted();
  EXPECT_EQ(table.allowed.size(), 98u);
  for (const auto& [key, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_FALSE(grants[0].remote_pattern.has_value()) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
  }
  EXPECT_FALSE(table.own_commands_listed);
  const CallOrigin local{true, local_page};
  const CallOrigin remote{false, "https://example.test/"};
  EXPECT_TRUE(table.check("plugin:window|inner_size", "main", "main", local));
  EXPECT_TRUE(table.check("plugin:event|listen", "main", "main", local));
  for (const char* refused :
       {"plugin:window|set_title", "plugin:opener|open_path", "plugin:deep-link|register",
        "plugin:updater|check", "plugin:app|app_hide", "plugin:webview|print"})
    EXPECT_FALSE(table.check(refused, "main", "main", local)) << refused;
  EXPECT_FALSE(table.check("plugin:dialog|open", "browser", "browser", local));
  EXPECT_FALSE(table.check("plugin:dialog|open", "Main", "Main", local));
  EXPECT_FALSE(table.check("plugin:dialog|open", "main", "main", remote));
}

TEST(PagePermissionTable, TheOpenerOpensWebMailAndPhoneAddressesNamingNoProgram) {
  const auto table = PagePermissions::granted();
  const auto& scope = *table.global_scope("opener");
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"https://a/b?c", {}, {}},
      {"http://a", {}, {}},
      {"mailto:x", {}, {}},
      {"tel:+1", {}, {}},
      {"https://a/b", "inAppBrowser", {}},
      {"HTTPS://a", {}, "Not allowed to open url HTTPS://a"},
      {"file:///x", {}, "Not allowed to open url file:///x"},
      {"ftp://a", {}, "Not allowed to open url ftp://a"},
      {"javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)"},
      {"https://a", "firefox", "Not allowed to open url https://a with firefox"},
  };
  for (const auto& c : cases) {
    const auto outcome = check_open_url(scope, c.url, c.with);
    if (c.refusal) {
      ASSERT_FALSE(outcome.has_value()) << c.url;
      EXPECT_EQ(outcome.error().text, *c.refusal);
    } else {
      EXPECT_TRUE(outcome.has_value()) << c.url << ": " << outcome.error().text;
    }
  }
  EXPECT_TRUE(wildcard_match("a*b*c", "axxbyybc"));
  EXPECT_TRUE(wildcard_match("*", ""));
  EXPECT_FALSE(wildcard_match("a*b", "a/xbc"));
}

TEST_F(Program, BuiltInCommandsNeedTheMainWindowsLocalPageAndOwnCommandsAnyLocalPage) {
  // Granted but not served by this shell: the check lets it through to the bridge's lookup.
  EXPECT_EQ(failure("plugin:window|inner_size"), "Command plugin:window|inner_size not found");
  for (const char* refused : {"plugin:window|set_title", "plugin:opener|open_path",
                              "plugin:deep-link|register", "plugin:updater|check"})
    EXPECT_EQ(failure(refused), "Command " + std::string(refused) + " not allowed by ACL");
  EXPECT_EQ(failure("plugin:dialog|open", "browser"),
            "Command plugin:dialog|open not allowed by ACL");

  for (const auto& args :
       {nlohmann::json::object(), nlohmann::json{{"extra", 1}}, nlohmann::json::array()}) {
    const auto version = call("app_version", "browser", local_page, args);
    ASSERT_TRUE(version.has_value()) << version.error().text;
    EXPECT_EQ(std::get<nlohmann::ordered_json>(*version), "1.5.5");
  }
  for (const char* away :
       {"about:blank", "https://example.test/page", "https://localhost/index.html"})
    EXPECT_EQ(failure("app_version", "main", away), "Command app_version not allowed by ACL")
        << away;
  window("main", local_page)->failures.set("current_url", "gone");
  EXPECT_EQ(failure("app_version"), "Command app_version not allowed by ACL");
}

TEST_F(Program, TheMainPageOpensAddressesWithinTheOpenersScopeAndNoOtherPageOpensAnything) {
  const auto open = [&](nlohmann::json args, const std::string& label = "main",
                        const std::string& url = local_page) {
    const auto outcome = call("plugin:opener|open_url", label, url, std::move(args));
    return outcome ? std::string("opened") : outcome.error().text;
  };
  EXPECT_EQ(open({{"url", "https://a/b?c"}}), "opened");
  EXPECT_EQ(open({{"url", "mailto:x"}, {"with", "inAppBrowser"}}), "opened");
  EXPECT_EQ(open({{"url", "file:///x"}}), "Not allowed to open url file:///x");
  EXPECT_EQ(open({{"url", "https://a"}, {"with", "firefox"}}),
            "Not allowed to open url https://a with firefox");
  EXPECT_EQ(open({{"url", "https://c"}}, "browser"),
            "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_EQ(open({{"url", "https://c"}}, "main", "https://example.test/"),
            "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_EQ(shell.requests(),
            (std::vector<std::string>{"open_url https://a/b?c", "open_url mailto:x"}));

  shell.failures.set("open_url", "no browser");
  EXPECT_EQ(open({{"url", "https://a"}}), "no browser");
}

TEST_F(Program, TheMainPagesAlertIsAMessageDialogOfItsWindow) {
  dialogs.answer_next_message(0);
  dialogs.answer_next_message(std::nullopt);
  const auto pressed = call("plugin:dialog|message", "main", local_page, {{"message", "42"}});
  ASSERT_TRUE(pressed.has_value()) << pressed.error().text;
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*pressed), true);
  const auto closed = call("plugin:dialog|message", "main", local_page,
                           {{"message", "坏了"}, {"title", "T"}, {"kind", "error"}});
  ASSERT_TRUE(closed.has_value()) << closed.error().text;
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*closed), false);
  EXPECT_EQ(failure("plugin:dialog|message", "browser"),
            "Command plugin:dialog|message not allowed by ACL");

  const auto shown = dialogs.messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Pelicorn");
  EXPECT_EQ(shown[0].text, "42");
  EXPECT_EQ(shown[0].owner_label, "main");
  EXPECT_EQ(shown[1].title, "T");
  EXPECT_EQ(shown[1].kind, platform::MessageDialog::Kind::error);
  EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"确定"});
}

TEST_F(Program, AConfirmIsAMessageWithOkAndCancelAndOtherButtonSetsAreRefused) {
  dialogs.answer_next_message(1);
  const auto cancelled = call("plugin:dialog|message", "main", local_page,
                              {{"message", "继续？"}, {"buttons", "OkCancel"}});
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error().text;
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*cancelled), false);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].buttons, (std::vector<std::string>{"确定", "取消"}));
  const auto refused =
      call("plugin:dialog|message", "main", local_page, {{"message", "?"}, {"buttons", "YesNo"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text,
            "invalid args `buttons` for command `plugin:dialog|message`: unknown variant "
            "\"YesNo\", expected "
            "`Ok` or `OkCancel`");
  EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(Program, NamesMatchExactlyAndAreRepeatedAsSent) {
  EXPECT_EQ(failure("App_version"), "Command App_version not found");
  EXPECT_EQ(failure("app_version "), "Command app_version  not found");
  // The bridge's own channel command is never refused, even from a remote page.
  EXPECT_EQ(
      failure(std::string(platform::channel_data_command), "browser", "https://example.test/"),
      "Command " + std::string(platform::channel_data_command) + " not found");
}

TEST_F(Program, TheWorkbenchIsAvailableOnlyWhenItsServiceFileShipsAndOnlyToTheMainPage) {
  testing::TempDir resources;
  app->resource_dir = [&]() -> Result<std::filesystem::path> { return resources.path(); };
  const auto available = [&] {
    const auto answer = call("fabrisk_runtime_available");
    EXPECT_TRUE(answer.has_value()) << answer.error().text;
    return answer && std::get<nlohmann::ordered_json>(*answer) == true;
  };
  EXPECT_FALSE(available());
  const auto service = resources.path() / "fabrisk-runtime/fabrisk-service/fabrisk-service.exe";
  std::filesystem::create_directories(service);
  EXPECT_FALSE(available()) << "a directory stands at the path";
  std::filesystem::remove(service);
  std::ofstream(service) << "MZ";
  EXPECT_TRUE(available());

  EXPECT_EQ(failure("fabrisk_runtime_available", "browser"),
            "仅 Corvane 主页面可打开 Fabrisk 工作台");
  // The same host over https is a remote page: the bridge refuses before the command's own guard.
  EXPECT_EQ(failure("fabrisk_runtime_available", "main", "https://localhost/index.html"),
            "Command fabrisk_runtime_available not allowed by ACL");

  app->resource_dir = [] -> Result<std::filesystem::path> { return corvane::fail("no folder"); };
  EXPECT_FALSE(available());
}

}  // namespace
}  // namespace corvane::shell
