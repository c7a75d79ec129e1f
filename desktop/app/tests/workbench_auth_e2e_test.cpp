// The workbench page in the real web view: the program's own page shows the
// service's page in a frame, the service's Basic challenge reaches the
// workbench's handler and is answered without a prompt; the same page as
// the window's own document gets its challenge cancelled.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

#include "corvane/fabrisk/basic_auth.hpp"
#include "corvane/fabrisk/service.hpp"
#include "corvane/fabrisk/session.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/fake_fabrisk_service.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// The display, the service started by a real launch, and the main window
// with the workbench's handler, which also records what it was asked.
struct WorkbenchInTheWebView : ::testing::Test {
  void SetUp() override {
    display.emplace(testing::VirtualDisplay::start());
    ASSERT_TRUE(display->has_value()) << (*display).error().text;
    auto opened = GtkApp::open();
    ASSERT_TRUE(opened.has_value()) << opened.error().text;
    app = std::move(*opened);
    service.script({{"line", service.good_line()}});
    const auto generation = fabrisk::bind_account(*runtime.session, std::string());
    const auto session =
        fabrisk::launch_service(processes, service.install_dir(), "", *runtime.service,
                                *runtime.session, *generation, fabrisk::Limits{});
    ASSERT_TRUE(session.has_value()) << session.error().text;
    workbench_url = session->url;
    realm = session->generation;
    origin = workbench_url.substr(0, workbench_url.size() - std::string("workspace/").size());
    std::ofstream(pages.path() / "index.html")
        << "<!doctype html><meta charset=utf-8><title>Pelicorn</title>"
           "<h1>Pelicorn</h1><iframe id=workbench width=600 height=200 "
           "onload=\"window.__CORVANE__.invoke('frame_loaded', {})\" src=\""
        << workbench_url << "\"></iframe>";
    ASSERT_TRUE(bridge
                    .add({"frame_loaded",
                          {},
                          [this](const Invocation&, Reply reply) {
                            ++frames_loaded;
                            reply.resolve(nlohmann::ordered_json());
                          }})
                    .has_value());
    windows.emplace(*app, assets, bridge);
  }
  void TearDown() override {
    if (windows) windows.reset();
    (void)fabrisk::stop_if_current(*runtime.service, *runtime.session,
                                   *fabrisk::bind_account(*runtime.session, std::nullopt),
                                   fabrisk::Limits{});
  }

  std::shared_ptr<WebView> open_main(const std::string& url) {
    WindowConfig config;
    config.label = "main";
    config.url = url;
    config.width = 800;
    config.height = 400;
    auto window = windows->create(config);
    EXPECT_TRUE(window.has_value());
    fabrisk::register_workbench_auth_hook(**window, runtime);
    auto handlers = (*window)->handlers();
    handlers.basic_auth = [this,
                           answer = handlers.basic_auth](const WebViewHandlers::AuthRequest& r) {
      asked.push_back(r);
      return answer(r);
    };
    (*window)->set_handlers(handlers);
    return *window;
  }

  // Runs the loop until `done` holds (looked at every 20 ms) or 60 s passed.
  bool run_until(std::function<bool()> done) {
    struct Watch {
      std::function<bool()> done;
      GtkApp* app;
      int ticks = 0;
    } watch{std::move(done), app.get()};
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          if (w->done() || ++w->ticks > 3000) {
            w->app->quit();
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        &watch);
    app->run();
    return watch.done();
  }
  std::vector<nlohmann::json> requests() const { return service.events("request"); }

  std::optional<Result<testing::VirtualDisplay>> display;
  std::unique_ptr<GtkApp> app;
  testing::FakeFabriskService service;
  PosixProcesses processes;
  fabrisk::Runtime runtime;
  testing::TempDir pages;
  testing::FolderAssets assets{pages.path()};
  Bridge bridge{"e2e-key", [](const Call&) -> std::optional<std::string> { return std::nullopt; }};
  std::optional<WebWindows> windows;
  std::vector<WebViewHandlers::AuthRequest> asked;
  int frames_loaded = 0;
  std::string workbench_url, realm, origin;
};

TEST_F(WorkbenchInTheWebView, TheOwnPagesFrameIsLetInWithTheRolePassword) {
  const std::string own_page = std::string(local_origin) + "/index.html";
  auto window = open_main(own_page);
  const auto let_in = [&] {
    for (const auto& request : requests())
      if (request["authorized"] == true) return true;
    return false;
  };
  ASSERT_TRUE(run_until([&] { return let_in() && frames_loaded > 0; }))
      << requests().size() << " requests, " << asked.size() << " challenges, " << frames_loaded
      << " frame loads";

  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].document_url, own_page);
  EXPECT_EQ(asked[0].request_url, origin);
  EXPECT_EQ(asked[0].challenge, "Basic realm=\"" + realm + "\"");
  EXPECT_EQ(requests().front()["line"], "GET /workspace/ HTTP/1.1");

  const std::string picture = std::string(CORVANE_ARTIFACT_DIR) + "/workbench-frame-e2e.png";
  std::optional<Result<void>> taken;
  windows->snapshot_png("main", picture, [&](Result<void> outcome) {
    taken = outcome;
    app->quit();
  });
  app->run();
  ASSERT_TRUE(taken.has_value() && taken->has_value());
}

TEST_F(WorkbenchInTheWebView, TheWorkbenchPageAsTheWindowsOwnDocumentIsRefused) {
  std::vector<std::string> failed, loaded;
  auto window = open_main(workbench_url);
  auto handlers = window->handlers();
  handlers.load_failed = [&](const std::string& url, bool) { failed.push_back(url); };
  handlers.loaded = [&](const std::string& url, std::optional<int>) { loaded.push_back(url); };
  window->set_handlers(handlers);
  ASSERT_TRUE(run_until([&] { return !asked.empty() && (!failed.empty() || !loaded.empty()); }))
      << asked.size() << " challenges";
  EXPECT_NE(asked[0].document_url,
            std::optional<std::string>(std::string(local_origin) + "/index.html"));
  EXPECT_EQ(asked[0].request_url, origin);
  ASSERT_FALSE(requests().empty());
  for (const auto& request : requests()) EXPECT_EQ(request["authorized"], false);
}

// The program's own page sends the window itself to the service: the
// challenge comes while the navigation is still provisional, and the page
// it belongs to is the service's, not the program's.
TEST_F(WorkbenchInTheWebView, TheOwnPageNavigatingTheWindowToTheServiceGetsNoPassword) {
  std::ofstream(pages.path() / "away.html")
      << "<!doctype html><meta charset=utf-8><title>Away</title><script>"
         "addEventListener('load', () => { location.href = '"
      << workbench_url << "'; });</script><h1>Pelicorn</h1>";
  std::vector<std::string> failed, loaded;
  auto window = open_main(std::string(local_origin) + "/away.html");
  auto handlers = window->handlers();
  handlers.load_failed = [&](const std::string& url, bool) { failed.push_back(url); };
  handlers.loaded = [&](const std::string& url, std::optional<int>) { loaded.push_back(url); };
  window->set_handlers(handlers);
  const auto left = [&] {
    for (const auto& url : failed)
      if (url.starts_with(origin)) return true;
    for (const auto& url : loaded)
      if (url.starts_with(origin)) return true;
    return false;
  };
  ASSERT_TRUE(run_until([&] { return !asked.empty() && left(); }))
      << asked.size() << " challenges, " << requests().size() << " requests";
  for (const auto& challenge : asked)
    EXPECT_NE(challenge.document_url,
              std::optional<std::string>(std::string(local_origin) + "/away.html"));
  ASSERT_FALSE(requests().empty());
  for (const auto& request : requests())
    EXPECT_EQ(request["authorized"], false) << "the workspace password went to " << request["line"];
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
