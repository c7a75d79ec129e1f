// Files dropped by the person on real web views under a private X server:
// a drag from a window of the test's own, carried by XTest's pointer. On
// the program's own page the drop is taken from the page, counted as
// dropped and handed to the page as the drop event; on a page of another
// origin it is taken from the page too (nothing opens), but counts for
// nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/person_input.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// A small window at the screen's top left that offers `uri` when dragged,
// and keeps the drag it started.
class DragSource {
 public:
  explicit DragSource(std::string uri) : uri_(std::move(uri)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 120, 120);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window_), area);
    static const GtkTargetEntry offered[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, offered, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), this);
    g_signal_connect(area, "drag-begin", G_CALLBACK(on_begin), this);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_end), this);
    g_signal_connect(area, "drag-failed", G_CALLBACK(on_failed), this);
    gtk_widget_show_all(window_);
  }
  ~DragSource() { gtk_widget_destroy(window_); }
  bool shown() const { return gtk_widget_get_mapped(window_); }
  bool dragging() const { return drag_ != nullptr; }
  // The window under the pointer has said it takes the drop.
  bool accepted() const { return drag_ && gdk_drag_context_get_selected_action(drag_) != 0; }
  bool failed() const { return failed_; }

 private:
  static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                          gpointer self) {
    gchar* uris[] = {static_cast<DragSource*>(self)->uri_.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  }
  static void on_begin(GtkWidget*, GdkDragContext* context, gpointer self) {
    static_cast<DragSource*>(self)->drag_ = context;
  }
  static void on_end(GtkWidget*, GdkDragContext*, gpointer self) {
    static_cast<DragSource*>(self)->drag_ = nullptr;
  }
  static gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self) {
    static_cast<DragSource*>(self)->failed_ = true;
    return FALSE;
  }

  std::string uri_;
  GtkWidget* window_ = nullptr;
  GdkDragContext* drag_ = nullptr;
  bool failed_ = false;
};

TEST(FileDropEndToEnd, AFileDroppedOnTheOwnPageIsHandedToItAndNowhereElseCounts) {
  auto display = testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  auto app = GtkApp::open();
  ASSERT_TRUE(app.has_value()) << app.error().text;
  auto person = testing::PersonInput::open();
  ASSERT_TRUE(person.has_value()) << person.error().text;
  testing::FolderAssets assets(CORVANE_FRONTEND_DIR);
  testing::TempDir folder;
  const auto own_file = (folder.path() / "dropped on the own page.txt").string();
  const auto other_file = (folder.path() / "dropped elsewhere.txt").string();
  std::ofstream(own_file) << "own";
  std::ofstream(other_file) << "other";

  std::vector<nlohmann::json> heard;
  Bridge bridge("drop-key", [](const Call&) -> std::optional<std::string> { return std::nullopt; });
  ASSERT_TRUE(bridge
                  .add({"heard",
                        {{"event", ArgKind::object}},
                        [&](const Invocation& call, Reply reply) {
                          heard.push_back(call.args["event"]);
                          reply.resolve(nullptr);
                        }})
                  .has_value());
  WebWindows windows(**app, assets, bridge);
  std::map<std::string, int> loads;
  std::map<std::string, std::vector<std::string>> navigations;
  const auto open = [&](const std::string& label, const std::string& url, int y) {
    WindowConfig config;
    config.label = label;
    config.url = url;
    config.width = 400;
    config.height = 300;
    auto window = windows.create(config);
    EXPECT_TRUE(window.has_value());
    WebViewHandlers handlers;
    handlers.loaded = [&loads, label](const std::string&, std::optional<int>) { ++loads[label]; };
    handlers.navigation = [&navigations, label](const std::string& to) {
      navigations[label].push_back(to);
      return true;
    };
    (*window)->set_handlers(handlers);
    (void)(*window)->set_position(200, y);
    return *window;
  };

  // Drags `file` from the source onto the middle of `window`'s page and
  // lets go there; the drop is taken.
  const auto drop = [&](const std::string& file, WebView& window) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    DragSource source(uri);
    g_free(uri);
    ASSERT_TRUE(run_until(**app, [&] { return source.shown() && window.window_state(); }));
    const auto state = *window.window_state();
    person->move_to(60, 60);
    person->press();
    person->move_to(100, 60);  // past the drag threshold
    ASSERT_TRUE(run_until(**app, [&] { return source.dragging(); }));
    const int x = state.inner_x + int(state.inner_width) / 2;
    const int y = state.inner_y + int(state.inner_height) / 2;
    person->move_to(x - 5, y);
    person->move_to(x, y);
    const bool accepted = run_until(**app, [&] { return source.accepted(); });
    person->release();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(run_until(**app, [&] { return !source.dragging(); }));
    EXPECT_FALSE(source.failed());
  };
  const std::string own_page = std::string(local_origin) + "/index.html";

  const auto main = open("main", own_page, 0);
  ASSERT_TRUE(run_until(**app, [&] { return loads["main"] == 1; }));
  (void)main->evaluate_script(
      "window.__CORVANE__.listen('drag-drop', (event) =>"
      "  window.__CORVANE__.invoke('heard', { event }));");
  drop(own_file, *main);
  ASSERT_TRUE(run_until(**app, [&] { return heard.size() == 1; }));
  EXPECT_EQ(heard[0],
            nlohmann::json({{"event", "drag-drop"}, {"payload", {{"paths", {own_file}}}}}));
  EXPECT_TRUE(windows.was_dropped(own_file));

  const auto other = open("browser", "about:blank", 350);
  ASSERT_TRUE(run_until(**app, [&] { return loads["browser"] == 1; }));
  drop(other_file, *other);
  // A file opened in the page's place would have asked to be navigated to
  // before this next page.
  (void)other->navigate(own_page);
  ASSERT_TRUE(run_until(**app, [&] { return loads["browser"] == 2; }));
  EXPECT_FALSE(windows.was_dropped(other_file));
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(navigations["main"], std::vector<std::string>{own_page});
  EXPECT_EQ(navigations["browser"], (std::vector<std::string>{"about:blank", own_page}));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
