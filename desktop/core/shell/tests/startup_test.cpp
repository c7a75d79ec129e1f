#include "corvane/shell/startup.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <set>

#include "corvane/auth/states.hpp"
#include "corvane/base64.hpp"
#include "corvane/platform/fake/windows.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/z85.hpp"
#include "corvane/update/signature.hpp"

namespace corvane::shell {
namespace {

TEST(Z85, EncodesTheStandardsVectorAndMakesFreshInvokeKeys) {
  const std::vector<std::uint8_t> vector = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(vector), "HelloWorld");
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>(4, 0xFF)), "%nSc0");

  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    const std::string key = assemble()->invoke_key;
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 2u);
}

// A framework that builds nothing real: it records, fails when told to, and its loop returns at
// once.
struct RecordingFramework final : Framework {
  Result<void> build(Application& app) override {
    if (failure) return corvane::fail(*failure);
    app.windows = &windows;
    return {};
  }
  void run(Application&) override { ran = true; }
  std::optional<std::string> failure;
  platform::fake::FakeWindows windows;
  bool ran = false;
};

TEST(Startup, RegistersInItsFixedOrderAndLeavesTheMainWindowToSetUp) {
  auto app = assemble();
  EXPECT_EQ(app->registrations,
            (std::vector<std::string>{
                "plugin:single-instance", "plugin:deep-link", "plugin:dialog", "plugin:opener",
                "window-event-handler", "state:fabrisk::Runtime", "state:AccountRequests",
                "state:AuthState", "state:ComputerState", "state:PrinterState",
                "state:PrinterLanState", "state:LocalCopyIndex", "state:SavedDownloads",
                "state:KnowledgeDownloads", "command-handler", "setup-hook", "plugin:updater"}));
  RecordingFramework framework;
  launch(*app, framework);
  EXPECT_TRUE(framework.ran);

  const auto& config = app->context->config;
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowEntry& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.create);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1200.0, 800.0));
  EXPECT_EQ(std::pair(main.min_width, main.min_height),
            std::pair(std::optional(480.0), std::optional(480.0)));
  EXPECT_EQ(main.title, "Pelicorn");
  EXPECT_EQ(config.version, "1.5.5");
  EXPECT_EQ(config.identifier.size(), 20u);
  const auto& package = app->context->package;
  EXPECT_EQ(std::tuple(package.major, package.minor, package.patch), std::tuple(1u, 5u, 5u));
  EXPECT_EQ(app->context->icon_rgba.size(), 4096u);
  // One update key: the updater's entry is the key the verifier trusts.
  const auto pubkey = config.plugins["updater"]["pubkey"].get<std::string>();
  EXPECT_EQ(pubkey, update::built_in_public_key());
  EXPECT_EQ(pubkey.size(), 152u);
  const auto key_file = base64::decode_strict(pubkey);
  ASSERT_TRUE(key_file);
  EXPECT_EQ(key_file->size(), 114u);
  // The provider in front answers with the embedded front end.
  EXPECT_EQ(app->context->assets->get("/index.html"), EmbeddedAssets().get("/index.html"));
}

TEST(Startup, FatalFailuresEndWithStatus101AndOneLine) {
  EXPECT_EXIT(
      {
        auto app = assemble();
        RecordingFramework framework;
        launch(*app, framework, {[]() -> GeneratedContext { throw std::bad_alloc(); }});
      },
      ::testing::ExitedWithCode(101), "^failed to build the generated application context\n$");
  EXPECT_EXIT(
      {
        auto app = assemble();
        RecordingFramework framework;
        framework.failure = "cannot open the display";
        launch(*app, framework);
      },
      ::testing::ExitedWithCode(101), "^Pelicorn 启动失败: cannot open the display\n$");
  EXPECT_EXIT(assemble()->manage(std::make_shared<auth::AuthState>()),
              ::testing::ExitedWithCode(101),
              "state for type 'AuthState' is already being managed");
}

TEST(Startup, LongLivedThreadsHaveAtLeastTwoMebibytesOfStackAndTheirNameCutToFifteenBytes) {
  std::promise<std::pair<std::string, std::size_t>> seen;
  auto result = seen.get_future();
  host::OwnedThreads threads;
  ASSERT_TRUE(threads
                  .start("meeting-lifecycle",
                         [&seen] {
                           char name[16] = {};
                           pthread_getname_np(pthread_self(), name, sizeof name);
                           pthread_attr_t attributes;
                           std::size_t stack = 0;
                           if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                             pthread_attr_getstacksize(&attributes, &stack);
                             pthread_attr_destroy(&attributes);
                           }
                           seen.set_value({name, stack});
                         })
                  .has_value());
  const auto [name, stack] = result.get();
  EXPECT_EQ(name, "meeting-lifecyc");
  // At least: the C library may hand over a larger cached stack.
  EXPECT_GE(stack, 2u * 1024 * 1024);
}

struct SecondInstance : ::testing::Test {
  SecondInstance() {
    app->deep_links.set_schemes({std::string(host::deep_link_scheme)});
    app->deep_links.listen([this](const nlohmann::json& payload) { opened.push_back(payload); });
    app->windows = &windows;
  }
  std::unique_ptr<Application> app = assemble();
  platform::fake::FakeWindows windows;
  std::vector<nlohmann::json> opened;
};

TEST_F(SecondInstance, BringsTheMainWindowForwardAndPassesASingleLinkOn) {
  const std::string link = std::string(host::deep_link_scheme) + "://callback?code=c&state=s";
  struct Case {
    std::vector<std::string> args;
    bool announced;
  };
  const Case cases[] = {
      {{"/usr/bin/corvane", link}, true},
      {{"/usr/bin/corvane", link, "--extra"}, false},
      {{"/usr/bin/corvane"}, false},
      {{"/usr/bin/corvane", "https://example.com/callback"}, false},
      {{"/usr/bin/corvane", "not a url"}, false},
  };
  for (const auto& c : cases) {
    windows.forget("main");
    platform::WindowConfig config;
    config.label = "main";
    auto main = windows.open(config);
    opened.clear();
    on_second_instance(*app, c.args, "/home/someone");
    EXPECT_EQ(main->operations(), (std::vector<std::string>{"unminimize", "show", "focus"}))
        << c.args.size();
    EXPECT_EQ(opened.size(), c.announced ? 1u : 0u) << c.args.back();
    if (c.announced) {
      EXPECT_EQ(opened[0], nlohmann::json::array({link}));
    }
  }
}

TEST_F(SecondInstance, AFailedStepDoesNotStopTheNextAndNoMainWindowIsNoFault) {
  on_second_instance(*app, {"/usr/bin/corvane"}, "/");  // before the main window exists
  platform::WindowConfig config;
  config.label = "main";
  auto main = windows.open(config);
  main->failures.set("unminimize", "not minimised");
  main->failures.set("show", "cannot");
  on_second_instance(*app, {"/usr/bin/corvane"}, "/");
  EXPECT_EQ(main->operations(), std::vector<std::string>{"focus"});
}

}  // namespace
}  // namespace corvane::shell
