// The facilities that talk to the desktop session, under a private X server:
// a message dialog answered by its button, files on the clipboard, and an
// event reaching the page of every window.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "corvane/platform/linux/linux_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Runs the loop until `done` says so (checked every 20 ms); false after 60 s.
bool run_until(GtkApp& app, std::function<bool()> done) {
  struct State {
    GtkApp& app;
    std::function<bool()> done;
    bool finished = false;
  } state{app, std::move(done)};
  const guint poll = g_timeout_add(20, [](gpointer data) -> gboolean {
    auto& state = *static_cast<State*>(data);
    if (!state.done()) return G_SOURCE_CONTINUE;
    state.finished = true;
    state.app.quit();
    return G_SOURCE_REMOVE;
  }, &state);
  const guint deadline = g_timeout_add_seconds(60, [](gpointer data) -> gboolean {
    static_cast<State*>(data)->app.quit();
    return G_SOURCE_REMOVE;
  }, &state);
  app.run();
  if (!state.finished) g_source_remove(poll);
  g_source_remove(deadline);
  return state.finished;
}

GtkDialog* open_dialog() {
  GtkDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_DIALOG(item->data);
  g_list_free(toplevels);
  return found;
}

struct Session : ::testing::Test {
  Session() {
    auto opened = LinuxDesktop::open({"com.harrowin.corvane.test", "Pelicorn"}, assets, bridge);
    if (opened) session = std::move(*opened);
  }
  Result<testing::VirtualDisplay> display = testing::VirtualDisplay::start();
  testing::FolderAssets assets{CORVANE_FRONTEND_DIR};
  Bridge bridge{"desktop-key", nullptr};
  std::unique_ptr<LinuxDesktop> session;
};

TEST_F(Session, AMessageDialogAnswersWithTheButtonPressedAndTheClipboardHoldsFiles) {
  ASSERT_TRUE(session) << "no display";
  Desktop desktop = session->desktop();
  std::optional<std::optional<std::size_t>> answer;
  ASSERT_TRUE(desktop.dialogs
                  .message({"Pelicorn", "确定要退出 Pelicorn 吗？", MessageDialog::Kind::warning, {"退出", "取消"}, ""},
                           [&](std::optional<std::size_t> button) { answer = button; })
                  .has_value());
  ASSERT_TRUE(run_until(session->app(), [] { return open_dialog() && gtk_widget_get_mapped(GTK_WIDGET(open_dialog())); }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_dialog())), "Pelicorn");
  gtk_dialog_response(open_dialog(), 1);
  ASSERT_TRUE(run_until(session->app(), [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::optional<std::size_t>(1));

  ASSERT_TRUE(desktop.clipboard.write_files({"/tmp/报告 1.csv", "/tmp/b.txt"}).has_value());
  const auto files = desktop.clipboard.read_files();
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_EQ(*files, (std::vector<std::string>{"/tmp/报告 1.csv", "/tmp/b.txt"}));
}

TEST_F(Session, AnEventReachesThePageOfEveryWindow) {
  ASSERT_TRUE(session) << "no display";
  std::vector<std::string> seen;
  ASSERT_TRUE(bridge.add({"seen", {{"text", ArgKind::string}}, [&](const Invocation& call, Reply reply) {
                            seen.push_back(call.window->label() + " " + call.args["text"].get<std::string>());
                            reply.resolve(nullptr);
                          }}).has_value());
  Desktop desktop = session->desktop();
  int ready = 0;
  for (const char* label : {"main", "browser"}) {
    WindowConfig config;
    config.label = label;
    config.url = std::string(local_origin) + "/index.html";
    auto window = desktop.windows.create(config);
    ASSERT_TRUE(window.has_value());
    WebViewHandlers handlers;
    handlers.loaded = [&ready, window = *window](const std::string&, std::optional<int>) {
      (void)window->evaluate_script(
          "window.__CORVANE__.listen('download-progress', ({payload}) =>"
          "  window.__CORVANE__.invoke('seen', {text: JSON.stringify(payload)}));");
      ++ready;
    };
    (*window)->set_handlers(handlers);
  }
  ASSERT_TRUE(run_until(session->app(), [&] { return ready == 2; }));
  desktop.windows.emit_all("download-progress", {{"key", "k"}, {"percent", 50}});
  ASSERT_TRUE(run_until(session->app(), [&] { return seen.size() == 2; }));
  std::ranges::sort(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{R"(browser {"key":"k","percent":50})", R"(main {"key":"k","percent":50})"}));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
