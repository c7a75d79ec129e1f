// A real window under the X server the test runs in: the shell's page is
// served through the custom scheme, its form calls commands through the real
// bridge, and a picture of the page is kept for a person to look at.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Runs the loop until the test quits it, or for at most 90 seconds (a guard
// against a hang, not a measurement); true when it ran out.
bool run_until_quit(GtkApp& app) {
  bool timed_out = false;
  const guint deadline = g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  app.run();
  if (!timed_out) g_source_remove(deadline);
  return timed_out;
}

// Each case's own X server and loop, and the embedded page's files.
struct WebWindowEndToEnd : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(display.has_value()) << display.error().text;
    auto opened = GtkApp::open();
    ASSERT_TRUE(opened.has_value()) << opened.error().text;
    app = std::move(*opened);
  }
  // The window "main" on the program's own page.
  static WindowConfig main_window() {
    WindowConfig config;
    config.label = "main";
    config.url = std::string(local_origin) + "/index.html";
    return config;
  }

  // "report": keeps what the page sends and ends the loop.
  Command report_into(std::vector<nlohmann::json>& reports) {
    return {"report", {}, [this, &reports](const Invocation& call, Reply reply) {
              reports.push_back(call.args);
              reply.resolve(nlohmann::ordered_json());
              app->quit();
            }};
  }

  Result<testing::VirtualDisplay> display = testing::VirtualDisplay::start();
  std::unique_ptr<GtkApp> app;
  testing::FolderAssets assets{CORVANE_FRONTEND_DIR};
};

// Fills the page's form, presses its button and reports what the page shows.
std::string press_call(const std::string& command, const std::string& args) {
  return "(async () => {"
         "while (document.documentElement.dataset.ready !== 'yes')"
         "  await new Promise((r) => setTimeout(r, 10));"
         "document.getElementById('command').value = " + nlohmann::json(command).dump() + ";"
         "document.getElementById('args').value = " + nlohmann::json(args).dump() + ";"
         "document.getElementById('call').click();"
         "const output = document.getElementById('output');"
         "while (output.dataset.state === 'busy' || output.dataset.state === 'idle')"
         "  await new Promise((r) => setTimeout(r, 10));"
         "await window.__CORVANE__.invoke('report', {state: output.dataset.state, text: output.textContent});"
         "})()";
}

TEST_F(WebWindowEndToEnd, ThePageCallsCommandsThroughTheBridgeAndGetsTheirAnswers) {

  int echo_runs = 0;
  std::vector<nlohmann::json> reports;
  std::vector<std::string> labels;
  Bridge bridge("e2e-key", [](const Call& call) -> std::optional<std::string> {
    const auto url = call.window->current_url();
    if (url && url->starts_with(std::string(local_origin) + "/")) return std::nullopt;
    return "Command " + call.command + " not allowed by ACL";
  });
  ASSERT_TRUE(bridge.add({"echo", {{"text", ArgKind::string}}, [&](const Invocation& call, Reply reply) {
                          ++echo_runs;
                          labels.push_back(call.window->label());
                          // Answered from another thread, as the program's tasks do.
                          std::thread([reply, text = call.args["text"]] {
                            reply.resolve(nlohmann::ordered_json{{"echoed", text}});
                          }).detach();
                        }}).has_value());
  ASSERT_TRUE(bridge.add({"report", {{"state", ArgKind::string}, {"text", ArgKind::string}},
                          [&](const Invocation& call, Reply reply) {
                            reports.push_back(call.args);
                            reply.resolve(nlohmann::ordered_json());
                          }}).has_value());

  WebWindows windows(*app, assets, bridge);
  WindowConfig config = main_window();
  config.title = "Pelicorn";
  config.width = 1000;
  config.height = 700;
  auto window = windows.create(config);
  ASSERT_TRUE(window.has_value());

  std::vector<std::string> steps = {press_call("echo", R"({"text": "你好"})"), press_call("echo", "{}"),
                                    press_call("nothing", "{}")};
  std::size_t next = 0;
  WebViewHandlers handlers;
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    (void)(*window)->evaluate_script(steps[next++]);
  };
  (*window)->set_handlers(handlers);
  // Each report starts the next step; the last one ends the loop.
  const guint poll = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<std::function<bool()>*>(data);
        return (*state)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new std::function<bool()>([&] {
        if (reports.size() == next && next < steps.size() && next > 0) {
          (void)(*window)->evaluate_script(steps[next++]);
        }
        if (reports.size() == steps.size()) {
          app->quit();
          return false;
        }
        return true;
      }));
  (void)poll;
  const bool timed_out = run_until_quit(*app);
  ASSERT_FALSE(timed_out) << "the page answered " << reports.size() << " of " << steps.size();

  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0]["state"], "ok");
  EXPECT_EQ(nlohmann::json::parse(reports[0]["text"].get<std::string>()), (nlohmann::json{{"echoed", "你好"}}));
  EXPECT_EQ(reports[1]["state"], "failed");
  EXPECT_EQ(reports[1]["text"], "invalid args `text` for command `echo`: command echo missing required key text");
  EXPECT_EQ(reports[2]["text"], "Command nothing not found");
  EXPECT_EQ(echo_runs, 1);
  EXPECT_EQ(labels, std::vector<std::string>{"main"});

  // The picture shows the page after the last call, for a person to look at.
  const std::string picture = std::string(CORVANE_ARTIFACT_DIR) + "/web-window-e2e.png";
  std::optional<Result<void>> taken;
  windows.snapshot_png("main", picture, [&](Result<void> outcome) {
    taken = outcome;
    app->quit();
  });
  app->run();
  ASSERT_TRUE(taken.has_value());
  ASSERT_TRUE(taken->has_value()) << taken->error().text;
  std::ifstream png(picture, std::ios::binary);
  char magic[8] = {};
  png.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// The page calls a command that is answered only once the page has been
// reloaded and its successor made the same call (with the same id): each
// page's call is answered in that page, so the successor hears its own
// answer, never the one meant for the page before it.
TEST_F(WebWindowEndToEnd, AnAnswerMeantForAPageGoneIsNeverHeardByThePageAfterIt) {
  Bridge bridge("e2e-key", [](const Call&) -> std::optional<std::string> { return std::nullopt; });
  std::vector<Reply> held;
  std::vector<nlohmann::json> reports;
  std::shared_ptr<WebView> shown;
  ASSERT_TRUE(bridge
                  .add({"held",
                        {},
                        [&](const Invocation&, Reply reply) {
                          held.push_back(reply);
                          if (held.size() == 1) {
                            g_idle_add(
                                [](gpointer view) -> gboolean {
                                  (void)static_cast<WebView*>(view)->reload();
                                  return G_SOURCE_REMOVE;
                                },
                                shown.get());
                            return;
                          }
                          held[0].resolve(nlohmann::ordered_json("for the page before"));
                          held[1].resolve(nlohmann::ordered_json("for this page"));
                        }})
                  .has_value());
  ASSERT_TRUE(bridge.add(report_into(reports)).has_value());
  WebWindows windows(*app, assets, bridge);
  WindowConfig config = main_window();
  auto window = windows.create(config);
  ASSERT_TRUE(window.has_value());
  shown = *window;
  WebViewHandlers handlers;
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    (void)(*window)->evaluate_script(
        "window.__CORVANE__.invoke('held').then((heard) =>"
        "  window.__CORVANE__.invoke('report', {heard}))");
  };
  (*window)->set_handlers(handlers);
  const bool timed_out = run_until_quit(*app);
  ASSERT_FALSE(timed_out) << "no page reported; calls held: " << held.size();

  EXPECT_EQ(held.size(), 2u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (nlohmann::json{{"heard", "for this page"}}));
}

// The page's own scripts see nothing of the bridge's traffic on the
// document, and a call made inside one of the bridge's own dispatches (a
// listener of a shell event that calls, a call made as an answer arrives)
// is answered, each with its own answer.
TEST_F(WebWindowEndToEnd, ThePagesScriptsSeeNoneOfTheBridgesTrafficAndMayCallFromItsDispatches) {
  Bridge bridge("e2e-key", [](const Call&) -> std::optional<std::string> { return std::nullopt; });
  std::vector<nlohmann::json> reports;
  WebWindows* shown = nullptr;
  ASSERT_TRUE(bridge
                  .add({"echo",
                        {{"text", ArgKind::string}},
                        [](const Invocation& call, Reply reply) {
                          reply.resolve(nlohmann::ordered_json(call.args["text"]));
                        }})
                  .has_value());
  ASSERT_TRUE(bridge
                  .add({"ping",
                        {},
                        [&](const Invocation&, Reply reply) {
                          reply.resolve(nlohmann::ordered_json("pinged"));
                          shown->emit_to("main", "ping", "inside an event");
                        }})
                  .has_value());
  ASSERT_TRUE(bridge.add(report_into(reports)).has_value());
  WebWindows windows(*app, assets, bridge);
  shown = &windows;
  auto window = windows.create(main_window());
  ASSERT_TRUE(window.has_value());
  WebViewHandlers handlers;
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    (void)(*window)->evaluate_script(R"JS((async () => {
      const bridge = window.__CORVANE__;
      const seen = [];
      for (const type of ["corvane:call", "corvane:answer", "corvane:event", "corvane:wire"])
        document.addEventListener(type, (event) => seen.push(type), true);
      document.dispatchEvent(new Event("corvane:ready"));
      const fromEvent = new Promise((resolve) => bridge.listen("ping", ({ payload }) =>
        resolve(bridge.invoke("echo", { text: payload }))));
      try {
        const pinged = bridge.invoke("ping").then((answer) =>
          bridge.invoke("echo", { text: "inside an answer to " + answer }));
        const heard = [await bridge.invoke("echo", { text: "first" }), await pinged, await fromEvent];
        await bridge.invoke("report", { heard, seen });
      } catch (error) {
        await bridge.invoke("report", { failed: String(error) });
      }
    })())JS");
  };
  (*window)->set_handlers(handlers);
  ASSERT_FALSE(run_until_quit(*app)) << "the page never reported";

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            (nlohmann::json{{"heard", {"first", "inside an answer to pinged", "inside an event"}},
                            {"seen", nlohmann::json::array()}}));
}

// A loopback port that nothing listens on: the system's pick, given back at once.
std::uint16_t closed_port() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

TEST_F(WebWindowEndToEnd, AFailedLoadIsReportedAsFailedAndARefusedOneAtMostAsCancelled) {
  Bridge bridge("e2e-key", [](const Call&) -> std::optional<std::string> { return std::nullopt; });
  WebWindows windows(*app, assets, bridge);
  WindowConfig config = main_window();
  auto window = windows.create(config);
  ASSERT_TRUE(window.has_value());

  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  std::vector<std::string> loaded;
  std::vector<std::pair<std::string, bool>> failed;
  WebViewHandlers handlers;
  handlers.navigation = [](const std::string& url) { return !url.starts_with("x-refused:"); };
  handlers.loaded = [&](const std::string& url, std::optional<int>) {
    loaded.push_back(url);
    if (loaded.size() == 1) {
      (void)(*window)->navigate("x-refused://callback?code=c");
      (void)(*window)->navigate(unreachable);
    }
  };
  handlers.load_failed = [&](const std::string& url, bool cancelled) {
    failed.emplace_back(url, cancelled);
    if (url == unreachable) app->quit();
  };
  (*window)->set_handlers(handlers);
  const bool timed_out = run_until_quit(*app);
  ASSERT_FALSE(timed_out) << "no failed load was reported";

  EXPECT_EQ(loaded, std::vector<std::string>{config.url});
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back(), std::pair(unreachable, false));
  for (std::size_t i = 0; i + 1 < failed.size(); ++i)
    EXPECT_TRUE(failed[i].second) << failed[i].first << " failed instead of being cancelled";
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
