// The facilities that talk to the desktop session, under a private X server:
// a message dialog answered by its button, the page's confirm answered each
// way, files on the clipboard, and an event reaching the page of every window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "corvane/platform/linux/linux_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/dialog_commands.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Walks GTK's own list of toplevel windows and returns the message dialog that is visible, or null
// when there is none. With several visible, the last one in the list wins. The pointer is
// borrowed, so callers look the dialog up again instead of keeping it.
GtkDialog* open_dialog() {
  GtkDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_DIALOG(item->data);
  // Only the list cells belong to the caller; the windows in it stay GTK's.
  g_list_free(toplevels);
  return found;
}

// The constructor body runs after the members below are initialised, so the display is already
// started when the desktop opens. Destruction goes the other way: the session goes first, while
// the bridge, the assets and the display still exist.
struct Session : ::testing::Test {
  Session() {
    auto opened = LinuxDesktop::open({"com.harrowin.corvane.test", "Pelicorn"}, assets, bridge);
    // On failure the session stays null, which each test asserts on before using it.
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
  // The outer optional tells whether the callback has run, the inner one which button it reported.
  // An answer without a button therefore still ends the wait below.
  std::optional<std::optional<std::size_t>> answer;
  ASSERT_TRUE(desktop.dialogs
                  .message({"Pelicorn",
                            "确定要退出 Pelicorn 吗？",
                            MessageDialog::Kind::warning,
                            {"退出", "取消"},
                            ""},
                           [&](std::optional<std::size_t> button) { answer = button; })
                  .has_value());
  ASSERT_TRUE(run_until(session->app(), [] {
    return open_dialog() && gtk_widget_get_mapped(GTK_WIDGET(open_dialog()));
  }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_dialog())), "Pelicorn");
  // The response is the button's index in the list passed above: 1 is the second button, "取消", and
  // the callback is expected to report the same 1.
  gtk_dialog_response(open_dialog(), 1);
  ASSERT_TRUE(run_until(session->app(), [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::optional<std::size_t>(1));

  // Neither file is created here; only the names make the round trip. The first has a space and
  // non-ASCII characters, and the order must hold as well.
  ASSERT_TRUE(desktop.clipboard.write_files({"/tmp/报告 1.csv", "/tmp/b.txt"}).has_value());
  const auto files = desktop.clipboard.read_files();
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_EQ(*files, (std::vector<std::string>{"/tmp/报告 1.csv", "/tmp/b.txt"}));
}

// The dialog on screen with `text`, once it is mapped.
GtkDialog* dialog_saying(const std::string& text) {
  // Null covers no dialog, one not yet mapped and one with another text, so the result can be
  // polled.
  GtkDialog* dialog = open_dialog();
  if (!dialog || !gtk_widget_get_mapped(GTK_WIDGET(dialog))) return nullptr;
  gchar* shown = nullptr;
  // The property comes back as a newly allocated copy, so it is compared before it is freed.
  g_object_get(dialog, "text", &shown, nullptr);
  const bool same = shown && text == shown;
  g_free(shown);
  return same ? dialog : nullptr;
}

// A response without a widget gives an empty string, so a missing button fails the label
// comparison.
std::string button_label(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

TEST_F(Session, ThePagesConfirmAsksWithOkAndCancelAndAnswersWhetherOkWasChosen) {
  ASSERT_TRUE(session) << "no display";
  Desktop desktop = session->desktop();
  ASSERT_TRUE(shell::add_dialog_commands(bridge, desktop.dialogs).has_value());
  // Filled by a single call from the page, after all three questions have been answered.
  std::optional<std::string> answers;
  ASSERT_TRUE(bridge
                  .add({"seen",
                        {{"text", ArgKind::string}},
                        [&](const Invocation& call, Reply reply) {
                          answers = call.args["text"].get<std::string>();
                          reply.resolve(nullptr);
                        }})
                  .has_value());
  WindowConfig config;
  config.label = "main";
  config.url = std::string(local_origin) + "/index.html";
  auto window = desktop.windows.create(config);
  ASSERT_TRUE(window.has_value());
  WebViewHandlers handlers;
  // Each confirm is awaited before the next is asked, so the dialogs come one at a time, in the
  // order the loop below expects.
  handlers.loaded = [window = *window](const std::string&, std::optional<int>) {
    (void)window->evaluate_script(
        "(async () => { const answers = [];"
        "  for (const question of ['继续？', '再来？', '关掉？']) answers.push(await "
        "confirm(question));"
        "  await window.__CORVANE__.invoke('seen', {text: JSON.stringify(answers)}); })()");
  };
  (*window)->set_handlers(handlers);
  // OK, Cancel, and the dialog closed without a choice.
  for (const auto& [question, response] : std::vector<std::pair<std::string, int>>{
           {"继续？", 0}, {"再来？", 1}, {"关掉？", GTK_RESPONSE_DELETE_EVENT}}) {
    SCOPED_TRACE(question);
    // Matching the question's text keeps a dialog left from the previous round from being answered
    // again.
    ASSERT_TRUE(run_until(session->app(), [&] { return dialog_saying(question) != nullptr; }));
    GtkDialog* dialog = dialog_saying(question);
    EXPECT_EQ(button_label(dialog, 0), "确定");
    EXPECT_EQ(button_label(dialog, 1), "取消");
    // Response 0 gives true; 1 and the negative delete-event response both give false, hence
    // "[true,false,false]" at the end.
    gtk_dialog_response(dialog, response);
  }
  ASSERT_TRUE(run_until(session->app(), [&] { return answers.has_value(); }));
  EXPECT_EQ(*answers, "[true,false,false]");
}

TEST_F(Session, AnEventReachesThePageOfEveryWindow) {
  ASSERT_TRUE(session) << "no display";
  std::vector<std::string> seen;
  ASSERT_TRUE(bridge
                  .add({"seen",
                        {{"text", ArgKind::string}},
                        [&](const Invocation& call, Reply reply) {
                          // The label of the calling window goes in front, so two identical
                          // payloads can be told apart.
                          seen.push_back(call.window->label() + " " +
                                         call.args["text"].get<std::string>());
                          reply.resolve(nullptr);
                        }})
                  .has_value());
  Desktop desktop = session->desktop();
  int ready = 0;
  for (const char* label : {"main", "browser"}) {
    WindowConfig config;
    config.label = label;
    config.url = std::string(local_origin) + "/index.html";
    auto window = desktop.windows.create(config);
    ASSERT_TRUE(window.has_value());
    WebViewHandlers handlers;
    // Captures the window's value, not the loop's local, which is gone by the time the page loads.
    handlers.loaded = [&ready, window = *window](const std::string&, std::optional<int>) {
      (void)window->evaluate_script(
          "window.__CORVANE__.listen('download-progress', ({payload}) =>"
          "  window.__CORVANE__.invoke('seen', {text: JSON.stringify(payload)}));");
      // Counted after the listener script is handed over, so a count of 2 means both pages were
      // sent theirs before the event is emitted.
      ++ready;
    };
    (*window)->set_handlers(handlers);
  }
  ASSERT_TRUE(run_until(session->app(), [&] { return ready == 2; }));
  desktop.windows.emit_all("download-progress", {{"key", "k"}, {"percent", 50}});
  ASSERT_TRUE(run_until(session->app(), [&] { return seen.size() == 2; }));
  // The two pages may report in either order; sorting puts "browser" ahead of "main".
  std::ranges::sort(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{R"(browser {"key":"k","percent":50})",
                                            R"(main {"key":"k","percent":50})"}));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
