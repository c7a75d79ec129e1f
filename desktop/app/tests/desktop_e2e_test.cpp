// The facilities that talk to the desktop session, under a private X server:
// a message dialog answered by its button, the page's confirm answered each
// way, the consent question answered by its default button, files on the
// clipboard, and an event reaching the page of every window.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "corvane/computer/catalogue.hpp"
#include "corvane/platform/fake/computer_desktop.hpp"
#include "corvane/platform/linux/linux_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/dialog_commands.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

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
  gtk_dialog_response(open_dialog(), 1);
  ASSERT_TRUE(run_until(session->app(), [&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::optional<std::size_t>(1));

  ASSERT_TRUE(desktop.clipboard.write_files({"/tmp/报告 1.csv", "/tmp/b.txt"}).has_value());
  std::optional<Result<std::vector<std::string>>> files;
  desktop.clipboard.read_files(
      [&](Result<std::vector<std::string>> read) { files = std::move(read); });
  ASSERT_TRUE(run_until(session->app(), [&] { return files.has_value(); }));
  ASSERT_TRUE(files->has_value()) << files->error().text;
  EXPECT_EQ(**files, (std::vector<std::string>{"/tmp/报告 1.csv", "/tmp/b.txt"}));
}

// The dialog on screen with `text`, once it is mapped.
GtkDialog* dialog_saying(const std::string& text) {
  GtkDialog* dialog = open_dialog();
  if (!dialog || !gtk_widget_get_mapped(GTK_WIDGET(dialog))) return nullptr;
  gchar* shown = nullptr;
  g_object_get(dialog, "text", &shown, nullptr);
  const bool same = shown && text == shown;
  g_free(shown);
  return same ? dialog : nullptr;
}

// The highest mapped child of the root window in stacking order.
Window topmost_window() {
  Display* display = gdk_x11_get_default_xdisplay();
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window top = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        top = children[i];
    }
    XFree(children);
  }
  return top;
}

std::string button_label(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

TEST_F(Session, ThePagesConfirmAsksWithOkAndCancelAndAnswersWhetherOkWasChosen) {
  ASSERT_TRUE(session) << "no display";
  Desktop desktop = session->desktop();
  ASSERT_TRUE(shell::add_dialog_commands(bridge, desktop.dialogs).has_value());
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
    ASSERT_TRUE(run_until(session->app(), [&] { return dialog_saying(question) != nullptr; }));
    GtkDialog* dialog = dialog_saying(question);
    EXPECT_EQ(button_label(dialog, 0), "确定");
    EXPECT_EQ(button_label(dialog, 1), "取消");
    gtk_dialog_response(dialog, response);
  }
  ASSERT_TRUE(run_until(session->app(), [&] { return answers.has_value(); }));
  EXPECT_EQ(*answers, "[true,false,false]");
}

TEST_F(Session, TheConsentQuestionHasNoOwnerComesToTheFrontAndYesIsItsDefault) {
  ASSERT_TRUE(session) << "no display";
  Desktop desktop = session->desktop();
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
  gtk_widget_show(other);
  ASSERT_TRUE(run_until(session->app(), [&] { return gtk_widget_get_mapped(other); }));
  fake::FakeComputerDesktop programs;
  const std::vector<computer::RunningApp> apps{{"/usr/bin/gedit", "gedit", "/usr/bin/gedit"}};
  std::atomic<bool> asked = false, consent = false;
  std::thread asking([&] {
    consent = computer::ask_consent(desktop.loop, desktop.dialogs, programs, apps);
    asked = true;
  });
  const std::string text =
      computer::consent_text(std::vector<computer::ConsentLine>{{"gedit", "/usr/bin/gedit"}});
  const bool shown = run_until(session->app(), [&] { return dialog_saying(text) != nullptr; });
  GtkDialog* dialog = dialog_saying(text);
  if (shown) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "电脑控制授权");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_QUESTION);
    EXPECT_EQ(button_label(dialog, 0), "是");
    EXPECT_EQ(button_label(dialog, 1), "否");
    // In front of the window that was there first.
    EXPECT_EQ(topmost_window(), gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog))));
    // Enter takes the default button.
    EXPECT_TRUE(gtk_window_activate_default(GTK_WINDOW(dialog)));
  }
  ASSERT_TRUE(run_until(session->app(), [&] { return asked.load(); }));
  asking.join();
  gtk_widget_destroy(other);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(consent);
}

TEST_F(Session, AnEventReachesThePageOfEveryWindow) {
  ASSERT_TRUE(session) << "no display";
  std::vector<std::string> seen;
  ASSERT_TRUE(bridge
                  .add({"seen",
                        {{"text", ArgKind::string}},
                        [&](const Invocation& call, Reply reply) {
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
  EXPECT_EQ(seen, (std::vector<std::string>{R"(browser {"key":"k","percent":50})",
                                            R"(main {"key":"k","percent":50})"}));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
