// The built-in commands of the main page through the real bridge of a real
// window: the page permissions in front, the window group answering from
// GTK, and a command outside the grant refused with the window unchanged;
// the menus the page builds shown by GTK, the person's choices (items
// activated, a key combination pressed) coming back to the page as events,
// a check item flipping, and the window system's own items acting without
// telling the page.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/pixbuf_images.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/image_commands.hpp"
#include "corvane/shell/menu_commands.hpp"
#include "corvane/shell/page_permissions.hpp"
#include "corvane/shell/window_commands.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Calls each command in turn once the page is ready and reports every
// outcome in one call: {name: {ok, value}}, a byte answer as a list. A name
// is the command, with "#" and a note after it when it is called twice.
// `after` runs last and may add outcomes of its own.
std::string call_all(const std::vector<std::pair<std::string, std::string>>& calls,
                     const std::string& after = "") {
  std::string script =
      "(async () => {"
      "while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 10));"
      "const outcomes = {};"
      "const plain = (v) => v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v;";
  for (const auto& [name, args] : calls)
    script += "try { outcomes[" + nlohmann::json(name).dump() +
              "] = {ok: true, value: plain(await window.__CORVANE__.invoke(" +
              nlohmann::json(name.substr(0, name.find('#'))).dump() + ", " + args +
              "))}; } catch (error) { outcomes[" + nlohmann::json(name).dump() +
              "] = {ok: false, value: error}; }";
  return script + after + "await window.__CORVANE__.invoke('report', {outcomes}); })()";
}

// A PNG of two pixels, red and half-transparent blue, as GdkPixbuf saves it.
nlohmann::json two_pixel_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  const guint8 pixels[] = {255, 0, 0, 255, 0, 0, 255, 128};
  std::copy(std::begin(pixels), std::end(pixels), gdk_pixbuf_get_pixels(pixbuf));
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  nlohmann::json bytes(std::vector<std::uint8_t>(buffer, buffer + size));
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// A private X server and the program's own page in the window "main",
// its bridge behind the page permissions, with the test's own "report"
// command: it takes the page's outcomes and ends the loop.
struct BuiltInCommandsEndToEnd : ::testing::Test {
  void SetUp() override {
    auto started = testing::VirtualDisplay::start();
    ASSERT_TRUE(started.has_value()) << started.error().text;
    display.emplace(std::move(*started));
    auto opened = GtkApp::open();
    ASSERT_TRUE(opened.has_value()) << opened.error().text;
    app = std::move(*opened);
    ASSERT_TRUE(bridge
                    .add({"report",
                          {{"outcomes", ArgKind::object}},
                          [this](const Invocation& call, Reply reply) {
                            outcomes = call.args["outcomes"];
                            reply.resolve(nlohmann::ordered_json());
                            app->quit();
                          }})
                    .has_value());
    windows.emplace(*app, assets, bridge);
  }

  // Opens the main window titled `title`, runs `script` in its page once
  // loaded and the loop until the page reports (90 s at the most).
  void run_page(const std::string& title, std::string script, WebViewHandlers handlers = {}) {
    WindowConfig config;
    config.label = "main";
    config.url = std::string(local_origin) + "/index.html";
    config.title = title;
    config.width = 640;
    config.height = 480;
    auto created = windows->create(config);
    ASSERT_TRUE(created.has_value());
    window = *created;
    handlers.loaded = [this, script = std::move(script)](const std::string&, std::optional<int>) {
      (void)window->evaluate_script(script);
    };
    window->set_handlers(handlers);
    const guint guard = g_timeout_add_seconds(
        90,
        [](gpointer data) -> gboolean {
          return static_cast<GtkApp*>(data)->quit(), G_SOURCE_REMOVE;
        },
        app.get());
    app->run();
    ASSERT_TRUE(outcomes.has_value()) << "the page never reported";
    g_source_remove(guard);
  }

  std::optional<testing::VirtualDisplay> display;
  std::unique_ptr<GtkApp> app;
  testing::FolderAssets assets{CORVANE_FRONTEND_DIR};
  const shell::PagePermissions permissions = shell::PagePermissions::granted();
  Bridge bridge{"e2e-key", [this](const Call& call) { return shell::refusal(permissions, call); }};
  std::optional<WebWindows> windows;
  std::shared_ptr<WebView> window;
  std::optional<nlohmann::json> outcomes;
  testing::TaskThreads tasks;  // ends its threads first
};

TEST_F(BuiltInCommandsEndToEnd, TheMainPageReadsItsWindowAndImagesAndCannotChangeTheWindow) {
  ASSERT_TRUE(shell::add_window_commands(bridge, [this] {
                return static_cast<Windows*>(&*windows);
              }).has_value());
  ASSERT_TRUE(shell::add_image_commands(bridge, std::make_shared<shell::ResourceTable>(),
                                        decode_image, tasks.spawner())
                  .has_value());
  const std::string png = nlohmann::json{{"bytes", two_pixel_png()}}.dump();
  run_page(
      "Pelicorn",
      call_all(
          {
              {"plugin:window|inner_size", "{}"},
              {"plugin:window|scale_factor", "{}"},
              {"plugin:window|title", "{}"},
              {"plugin:window|is_visible", "{}"},
              {"plugin:window|is_maximized", "{}"},
              {"plugin:window|primary_monitor", "{}"},
              {"plugin:window|get_all_windows", "{}"},
              {"plugin:window|outer_size", R"({"label": "nowhere"})"},
              {"plugin:window|set_title", R"({"title": "changed"})"},
              {"plugin:window|activity_name", "{}"},
              {"plugin:webview|webview_size", "{}"},
              // A fresh table: the first image is 1.
              {"plugin:image|from_bytes", png},
              {"plugin:image|size", R"({"rid": 1})"},
              {"plugin:image|rgba", R"({"rid": 1})"},
              {"plugin:resources|close", R"({"rid": 1})"},
              {"plugin:image|from_path", R"({"path": "/nowhere.png"})"},
              // A megabyte of pixels comes back through the scheme, not a script.
              {"plugin:image|new#big",
               R"({rgba: Array.from({length: 1 << 20}, (_, i) => i % 251), width: 512, height: 512})"},
              {"plugin:image|rgba#big", R"({"rid": 2})"},
          },
          // Nothing is served under a token never given out.
          "outcomes.unknownToken = await fetch('" + std::string(local_origin) + "/" +
              std::string(channel_data_command) +
              "/made-up').then(() => 'served', () => 'refused');"));
  if (HasFatalFailure()) return;

  const auto state = window->window_state();
  ASSERT_TRUE(state.has_value()) << state.error().text;
  const nlohmann::json size = {{"width", state->inner_width}, {"height", state->inner_height}};
  EXPECT_EQ((*outcomes)["plugin:window|inner_size"],
            (nlohmann::json{{"ok", true}, {"value", size}}));
  EXPECT_EQ(state->inner_width, std::uint32_t(640 * state->scale));
  EXPECT_EQ((*outcomes)["plugin:window|scale_factor"]["value"], state->scale);
  EXPECT_EQ((*outcomes)["plugin:window|title"]["value"], "Pelicorn");
  EXPECT_EQ((*outcomes)["plugin:window|is_visible"]["value"], true);
  EXPECT_EQ((*outcomes)["plugin:window|is_maximized"]["value"], false);
  const auto primary = windows->primary_monitor();
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ((*outcomes)["plugin:window|primary_monitor"]["value"]["size"],
            (nlohmann::json{{"width", primary->width}, {"height", primary->height}}));
  EXPECT_EQ((*outcomes)["plugin:window|get_all_windows"]["value"], nlohmann::json::array({"main"}));
  EXPECT_EQ((*outcomes)["plugin:window|outer_size"],
            (nlohmann::json{{"ok", false}, {"value", "window not found: nowhere"}}));
  EXPECT_EQ((*outcomes)["plugin:window|set_title"],
            (nlohmann::json{{"ok", false},
                            {"value", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(state->title, "Pelicorn") << "the refused change left the title alone";
  EXPECT_EQ((*outcomes)["plugin:window|activity_name"]["ok"], false);
  EXPECT_EQ((*outcomes)["plugin:webview|webview_size"]["value"], size);
  EXPECT_EQ((*outcomes)["plugin:image|from_bytes"]["value"], 1);
  EXPECT_EQ((*outcomes)["plugin:image|size"]["value"],
            (nlohmann::json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ((*outcomes)["plugin:image|rgba"]["value"],
            (nlohmann::json{255, 0, 0, 255, 0, 0, 255, 128}));
  EXPECT_EQ((*outcomes)["plugin:resources|close"],
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ((*outcomes)["plugin:image|new#big"]["value"], 2);
  const auto& big = (*outcomes)["plugin:image|rgba#big"]["value"];
  ASSERT_EQ(big.size(), 1u << 20);
  bool same = true;
  for (std::size_t i = 0; i < big.size(); ++i) same = same && big[i] == i % 251;
  EXPECT_TRUE(same) << "the pixels came back as they were given";
  EXPECT_EQ((*outcomes)["unknownToken"], "refused");
  EXPECT_EQ((*outcomes)["plugin:image|from_path"],
            (nlohmann::json{{"ok", false},
                            {"value", "cannot read /nowhere.png: No such file or directory"}}));
}

using Wanted = std::function<bool(GtkWidget*)>;

// The first widget that `wanted` takes in `widget` or below it, submenus included.
GtkWidget* find_widget(GtkWidget* widget, const Wanted& wanted) {
  if (wanted(widget)) return widget;
  if (GTK_IS_MENU_ITEM(widget))
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
      if (GtkWidget* found = find_widget(submenu, wanted)) return found;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next)
    found = find_widget(GTK_WIDGET(child->data), wanted);
  g_list_free(children);
  return found;
}

// The same in every window on screen (a popup menu lives in a window of its own).
GtkWidget* find_shown(const Wanted& wanted) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* window = windows; window && !found; window = window->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(window->data)))
      found = find_widget(GTK_WIDGET(window->data), wanted);
  g_list_free(windows);
  return found;
}

Wanted titled(const std::string& title) {
  return [title](GtkWidget* widget) {
    const char* text = GTK_IS_WINDOW(widget) ? gtk_window_get_title(GTK_WINDOW(widget)) : nullptr;
    return text && title == text;
  };
}

// A menu item by its label in GTK's form ("_Save").
Wanted labelled(const std::string& label) {
  return [label](GtkWidget* widget) {
    const char* text =
        GTK_IS_MENU_ITEM(widget) ? gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) : nullptr;
    return text && label == text;
  };
}

// The page's side: builds the menus, asks the test to act as the person,
// and waits for what the shell tells it.
constexpr const char* menu_page_script = R"JS((async () => {
  while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 10));
  const bridge = window.__CORVANE__;
  const menu = (cmd, args) => bridge.invoke('plugin:menu|' + cmd, args);
  const heard = [];
  const waiters = [];
  bridge.listen('menu', ({ payload }) => {
    heard.push(payload);
    while (waiters.length) waiters.shift()();
  });
  bridge.listen('close-asked', () => { heard.push('close asked'); while (waiters.length) waiters.shift()(); });
  const next = (count) => new Promise((resolve) => {
    const check = () => heard.length >= count ? resolve() : waiters.push(check);
    check();
  });
  const outcomes = {};
  try {
    const [save] = await menu('new', { kind: 'MenuItem', options: { id: 'save', text: '&Save', accelerator: 'CmdOrCtrl+S' } });
    const [wrap] = await menu('new', { kind: 'Check', options: { id: 'wrap', text: 'Wrap' } });
    const [file] = await menu('new', { kind: 'Submenu', options: { text: '&File', items: [[save, 'MenuItem'], { item: 'CloseWindow' }, { item: { About: { version: '9.9' } } }] } });
    const [bar] = await menu('new', { kind: 'Menu', options: { items: [[file, 'Submenu'], [wrap, 'Check']] } });
    outcomes.windowMenu = await menu('set_as_window_menu', { rid: bar });
    await bridge.invoke('person', { choose: '_Save' });
    await next(1);
    await bridge.invoke('person', { press: 's', ctrl: true });
    await next(2);
    await bridge.invoke('person', { choose: 'Wrap' });
    await next(3);
    outcomes.checked = await menu('is_checked', { rid: wrap, kind: 'Check' });
    await menu('set_text', { rid: save, kind: 'MenuItem', text: 'Save &all' });
    await bridge.invoke('person', { choose: 'Save _all' });
    await next(4);
    await bridge.invoke('person', { choose: 'Close Window' });
    await next(5);
    await bridge.invoke('person', { choose: 'About Pelicorn' });
    const [open] = await menu('new', { kind: 'MenuItem', options: { id: 'open-here', text: 'Open here' } });
    const [context] = await menu('new', { kind: 'Menu', options: { items: [[open, 'MenuItem']] } });
    outcomes.popup = await menu('popup', { rid: context, kind: 'Menu', at: { x: 40, y: 30 } });
    await bridge.invoke('person', { choose: 'Open here' });
    await next(6);
  } catch (error) {
    outcomes.error = String(error);
  }
  outcomes.heard = heard;
  await bridge.invoke('report', { outcomes });
})())JS";

TEST_F(BuiltInCommandsEndToEnd, TheMainPagesMenusShowAndThePersonsChoicesComeBack) {
  std::vector<std::string> missing;
  bool bar_shown = false;
  // Acts as the person would: picks an item where it is shown, or presses
  // a key combination in the main window.
  ASSERT_TRUE(
      bridge
          .add({"person",
                {},
                [&](const Invocation& call, Reply reply) {
                  GtkWidget* toplevel = find_shown(titled("Menus"));
                  GtkWidget* bar =
                      toplevel
                          ? find_widget(toplevel,
                                        [](GtkWidget* widget) { return GTK_IS_MENU_BAR(widget); })
                          : nullptr;
                  bar_shown = bar_shown || (bar && gtk_widget_get_mapped(bar));
                  if (call.args.contains("press")) {
                    const std::string key = call.args["press"];
                    gtk_accel_groups_activate(G_OBJECT(toplevel), gdk_keyval_from_name(key.c_str()),
                                              GDK_CONTROL_MASK);
                    return reply.resolve(nlohmann::ordered_json());
                  }
                  const std::string label = call.args["choose"];
                  GtkWidget* item = toplevel ? find_widget(toplevel, labelled(label)) : nullptr;
                  if (!item) item = find_shown(labelled(label));
                  if (item)
                    gtk_menu_item_activate(GTK_MENU_ITEM(item));
                  else
                    missing.push_back(label);
                  reply.resolve(nlohmann::ordered_json());
                }})
          .has_value());
  ASSERT_TRUE(shell::add_menu_commands(bridge, {std::make_shared<shell::ResourceTable>(),
                                                [this] { return static_cast<Windows*>(&*windows); },
                                                {},
                                                {"Pelicorn", "1.5.5", "", "", ""}})
                  .has_value());

  int close_asked = 0;
  WebViewHandlers handlers;
  // The window stays: closing is only asked.
  handlers.close_requested = [&] {
    ++close_asked;
    windows->emit_to("main", "close-asked", nullptr);
    return false;
  };
  run_page("Menus", menu_page_script, handlers);
  if (HasFatalFailure()) return;

  EXPECT_FALSE(outcomes->contains("error")) << (*outcomes)["error"];
  EXPECT_TRUE(missing.empty()) << missing.front();
  EXPECT_TRUE(bar_shown) << "the window's menu bar was on screen";
  EXPECT_EQ((*outcomes)["windowMenu"], nullptr);
  EXPECT_EQ((*outcomes)["checked"], true);
  EXPECT_EQ((*outcomes)["popup"], nullptr);
  EXPECT_EQ((*outcomes)["heard"],
            (nlohmann::json{"save", "save", "wrap", "save", "close asked", "open-here"}));
  EXPECT_EQ(close_asked, 1) << "Close Window asks as the close button does";
  EXPECT_TRUE(window->visible());
  // The bar as rebuilt after the choice shows the check item checked.
  GtkWidget* wrap = find_shown(labelled("Wrap"));
  ASSERT_NE(wrap, nullptr);
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap)));

  // The about item showed the program's box, with what the page gave.
  GtkWidget* about = find_shown([](GtkWidget* widget) { return GTK_IS_ABOUT_DIALOG(widget); });
  ASSERT_NE(about, nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(about)), "Pelicorn");
  EXPECT_STREQ(gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(about)), "9.9");
  gtk_widget_destroy(about);

  // The screen as the person sees it: the menu bar above the page, the popup over it.
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, 800, 600);
  ASSERT_NE(screen, nullptr);
  const std::string picture = std::string(CORVANE_ARTIFACT_DIR) + "/menus_e2e.png";
  EXPECT_TRUE(gdk_pixbuf_save(screen, picture.c_str(), "png", nullptr, nullptr));
  g_object_unref(screen);

  // The application's menu: not over a window's own, and on a window opened later.
  MenuEntry everywhere;
  everywhere.id = 99;
  everywhere.text = "Everywhere";
  ASSERT_TRUE(windows->set_app_menu({everywhere}).has_value());
  WindowConfig later;
  later.label = "later";
  later.url = std::string(local_origin) + "/index.html";
  later.title = "Later";
  ASSERT_TRUE(windows->create(later).has_value());
  ASSERT_TRUE(run_until(*app, [] { return find_shown(labelled("Everywhere")) != nullptr; }));
  EXPECT_TRUE(titled("Later")(gtk_widget_get_toplevel(find_shown(labelled("Everywhere")))));
  EXPECT_EQ(find_widget(find_shown(titled("Menus")), labelled("Everywhere")), nullptr);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
