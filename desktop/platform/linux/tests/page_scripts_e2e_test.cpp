// The page scripts every page gets, in a real web view under a private X
// server: alert and confirm become dialog plugin calls, new-target and
// Ctrl/Shift link clicks to web, mail and phone addresses become opener calls
// (everything else is left to the page), a byte body is refused with the
// bridge's text, and the page is told its system name and channel command.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Clicks each case's link and records whether a script took the click over;
// whatever nobody took is cancelled afterwards so that the page stays put.
constexpr std::string_view page_steps = R"JS((async () => { try {
  while (document.documentElement.dataset.ready !== 'yes') await new Promise((r) => setTimeout(r, 10));
  const bridge = window.__CORVANE__;
  const out = { osName: bridge.osName, channel: bridge.channelDataCommand };
  alert(42);
  out.confirmed = await confirm("继续？");
  try { await bridge.invoke("echo", new Uint8Array([1, 2, 3])); } catch (error) { out.bytes = error; }
  const cases = [
    ["https://example.test/a?b=c", "_blank", {}],
    ["mailto:someone@example.test", "", { ctrlKey: true }],
    ["tel:+100", "", { shiftKey: true }],
    ["https://example.test/plain", "", {}],
    ["file:///etc/hosts", "_blank", {}],
    ["https://example.test/alt", "_blank", { altKey: true }],
    ["https://example.test/middle", "_blank", { button: 1 }],
    ["/index.html#relative", "_blank", {}],
  ];
  out.taken = [];
  for (const [href, target, keys] of cases) {
    const link = document.createElement("a");
    link.href = href;
    link.target = target;
    const inner = document.createElement("span");
    link.append(inner);
    document.body.append(link);
    let taken = null;
    const after = (event) => { taken = event.defaultPrevented; event.preventDefault(); };
    window.addEventListener("click", after);
    inner.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...keys }));
    window.removeEventListener("click", after);
    link.remove();
    out.taken.push(taken);
  }
  await bridge.invoke("report", { out });
} catch (error) {
  await window.__CORVANE__.invoke("report", { out: { error: String(error) } });
} })())JS";

// The setup runs first, then the test sits in the GTK main loop while the page script drives
// everything; its `report` command ends the loop, so the checks start only once the loop has
// stopped.
TEST(PageScriptsEndToEnd, DialogsAndLinkClicksBecomePluginCallsAndByteBodiesAreRefused) {
  auto display = testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  auto app = GtkApp::open();
  ASSERT_TRUE(app.has_value()) << app.error().text;
  testing::FolderAssets assets(CORVANE_FRONTEND_DIR);

  // Both are declared before the bridge because its handlers hold references to them, and locals
  // are destroyed in reverse order.
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  std::optional<nlohmann::json> report;
  Bridge bridge("e2e-key", nullptr);
  // Builds a command that logs its name and arguments in order of arrival, then resolves with a
  // fixed answer. Name and answer are captured by copy because the handler runs after this lambda
  // has returned.
  const auto recorder = [&](std::string name, nlohmann::ordered_json answer) {
    return Command{name, {}, [&calls, name, answer](const Invocation& call, Reply reply) {
                     calls.emplace_back(name, call.args);
                     reply.resolve(answer);
                   }};
  };
  ASSERT_TRUE(bridge.add(recorder("plugin:dialog|message", true)).has_value());
  ASSERT_TRUE(bridge.add(recorder("plugin:opener|open_url", nullptr)).has_value());
  // The string argument `text` is what the script's Uint8Array call fails to supply. If that call
  // were let through, `out.bytes` would stay unset and the comparison below would fail.
  ASSERT_TRUE(bridge
                  .add({"echo",
                        {{"text", ArgKind::string}},
                        [](const Invocation&, Reply reply) { reply.resolve(nullptr); }})
                  .has_value());
  ASSERT_TRUE(bridge
                  .add({"report",
                        {{"out", ArgKind::object}},
                        [&](const Invocation& call, Reply reply) {
                          // Reached from the end of the script's try block or from its catch
                          // block, where `out` holds just an `error` string.
                          report = call.args["out"];
                          reply.resolve(nullptr);
                          (*app)->quit();
                        }})
                  .has_value());

  WebWindows windows(**app, assets, bridge);
  WindowConfig config;
  config.label = "main";
  config.url = std::string(local_origin) + "/index.html";
  config.title = "Pelicorn";
  auto window = windows.create(config);
  ASSERT_TRUE(window.has_value());
  WebViewHandlers handlers;
  bool started = false;
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    // std::exchange gives the old value: false on the first load, which starts the script, and
    // true on a later one, which is ignored. A second run would repeat the calls and break the
    // exact list below.
    if (!std::exchange(started, true)) (void)(*window)->evaluate_script(std::string(page_steps));
  };
  (*window)->set_handlers(handlers);
  // Without this limit a page that never reports would keep run() from returning.
  const guint deadline = g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->quit();
        return G_SOURCE_REMOVE;
      },
      app->get());
  (*app)->run();
  // This check has to precede g_source_remove: when the deadline has fired, its source is already
  // gone, and the assertion leaves the test before the stale id is used.
  ASSERT_TRUE(report.has_value()) << "the page never reported; calls seen: " << calls.size();
  g_source_remove(deadline);

  EXPECT_FALSE(report->contains("error")) << (*report)["error"];
  EXPECT_EQ((*report)["osName"], "windows");
  EXPECT_EQ((*report)["channel"], std::string(channel_data_command));
  EXPECT_EQ((*report)["confirmed"], true);
  EXPECT_EQ((*report)["bytes"],
            "invalid args `text` for command `echo`: command echo expected a value for key text "
            "but the IPC "
            "call used a bytes payload");
  // One entry per case, in the script's order: new-target https, Ctrl mailto and Shift tel are
  // taken; the plain click, the file address, Alt, the middle button and the page's own address
  // are not. The extra parentheses keep the macro from splitting at the commas.
  EXPECT_EQ((*report)["taken"],
            (nlohmann::json{true, true, true, false, false, false, false, false}));
  // The three opener calls match the three true entries above. alert(42) arrives as the string
  // "42" without buttons, while confirm adds OkCancel; `echo` and `report` never write to this
  // log.
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"plugin:dialog|message", {{"message", "42"}}},
      {"plugin:dialog|message", {{"message", "继续？"}, {"buttons", "OkCancel"}}},
      {"plugin:opener|open_url", {{"url", "https://example.test/a?b=c"}}},
      {"plugin:opener|open_url", {{"url", "mailto:someone@example.test"}}},
      {"plugin:opener|open_url", {{"url", "tel:+100"}}},
  };
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
