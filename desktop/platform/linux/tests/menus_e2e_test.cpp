// The menu group through the real bridge of a real window: the page builds
// a menu bar and a popup, the person's choices (GTK items activated, a key
// combination pressed) come back to the page as events, a check item flips,
// and the window system's own items act without telling the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/menu_commands.hpp"
#include "corvane/shell/page_permissions.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// The first menu item labelled `label` (GTK's form, "_Save") in `widget`
// or below it, submenus included.
GtkWidget* find_item(GtkWidget* widget, const std::string& label) {
  // A submenu hangs off its item and is not among the container's children, so it needs a step of
  // its own. The label may be null and is tested before the comparison. An item that does not
  // match goes on to the container walk below.
  if (GTK_IS_MENU_ITEM(widget)) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (text && label == text) return widget;
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
      if (GtkWidget* found = find_item(submenu, label)) return found;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  // GTK hands over a new list whose widgets still belong to the container: the list is freed, the
  // widgets are not. The walk moves `child` and keeps `children` at the head for g_list_free, also
  // when it stops early at a match.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next)
    found = find_item(GTK_WIDGET(child->data), label);
  g_list_free(children);
  return found;
}

// In every window on screen (a popup menu lives in a window of its own).
GtkWidget* find_shown_item(const std::string& label) {
  // Only the window itself has to be mapped. An item inside a closed submenu of a mapped window is
  // still found, while menus whose window is not on screen are passed over.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* window = windows; window && !found; window = window->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(window->data)))
      found = find_item(GTK_WIDGET(window->data), label);
  g_list_free(windows);
  return found;
}

// Toplevels include windows without a title, such as those of popup menus, hence the null test
// before comparing.
GtkWidget* window_titled(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* window = windows; window && !found; window = window->next)
    if (const char* text = gtk_window_get_title(GTK_WINDOW(window->data)); text && title == text)
      found = GTK_WIDGET(window->data);
  g_list_free(windows);
  return found;
}

// Depth first, and the first bar wins; null when the widget holds none.
GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next)
    found = find_menu_bar(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// The page's side: builds the menus, asks the test to act as the person,
// and waits for what the shell tells it.
constexpr const char* page_script = R"JS((async () => {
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
    const [file] = await menu('new', { kind: 'Submenu', options: { text: '&File', items: [[save, 'MenuItem'], { item: 'CloseWindow' }] } });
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

// The page drives the test and everything happens inside one run of the GTK loop. Once loaded, the
// page gets the script, which creates menus through the bridge and invokes "person" for each
// choice; the handler acts on the real widgets, and the resulting event wakes the page's
// `next(count)`. The last call, "report", stores the outcomes and quits the loop, and only then
// are the expectations checked.
TEST(MenusEndToEnd, TheMainPagesMenusShowAndThePersonsChoicesComeBack) {
  auto display = testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  auto app = GtkApp::open();
  ASSERT_TRUE(app.has_value()) << app.error().text;
  testing::FolderAssets assets(CORVANE_FRONTEND_DIR);

  const auto permissions = shell::PagePermissions::granted();
  // An empty answer lets a call through. The test's own two commands skip the permission check;
  // the menu commands go through the shell's check with the granted permissions.
  Bridge bridge("e2e-key", [&](const Call& call) -> std::optional<std::string> {
    if (call.command == "report" || call.command == "person") return std::nullopt;
    return shell::refusal(permissions, call);
  });
  // Declared after the app, the assets and the bridge it is built on, so it is destroyed before
  // them.
  WebWindows windows(**app, assets, bridge);
  std::optional<nlohmann::json> outcomes;
  std::vector<std::string> missing;
  bool bar_shown = false;
  ASSERT_TRUE(bridge
                  .add({"report",
                        {{"outcomes", ArgKind::object}},
                        [&](const Invocation& call, Reply reply) {
                          // The value is copied out because the expectations read it after the
                          // loop has ended, long after this call is over.
                          outcomes = call.args["outcomes"];
                          reply.resolve(nlohmann::ordered_json());
                          (*app)->quit();
                        }})
                  .has_value());
  // Acts as the person would: picks an item where it is shown, or presses
  // a key combination in the main window.
  ASSERT_TRUE(bridge
                  .add({"person",
                        {},
                        [&](const Invocation& call, Reply reply) {
                          // Looked up afresh on each call by the title given in the config below;
                          // the two must stay equal.
                          GtkWidget* toplevel = window_titled("Menus");
                          // Sticky: one sighting of the mapped bar during any of the calls is
                          // enough.
                          if (GtkWidget* bar = toplevel ? find_menu_bar(toplevel) : nullptr)
                            bar_shown = bar_shown || gtk_widget_get_mapped(bar);
                          if (call.args.contains("press")) {
                            const std::string key = call.args["press"];
                            // Activates the accelerator groups attached to the window directly, so
                            // neither keyboard focus nor a synthetic key event is needed. For "s"
                            // with Control this should reach the item created with CmdOrCtrl+S.
                            gtk_accel_groups_activate(G_OBJECT(toplevel),
                                                      gdk_keyval_from_name(key.c_str()),
                                                      GDK_CONTROL_MASK);
                            return reply.resolve(nlohmann::ordered_json());
                          }
                          const std::string label = call.args["choose"];
                          // The main window comes first, which covers the bar and its submenus.
                          // "Open here" is only in the popup, which has a toplevel of its own, so
                          // it takes the second search.
                          GtkWidget* item = find_item(toplevel, label);
                          if (!item) item = find_shown_item(label);
                          if (item)
                            gtk_menu_item_activate(GTK_MENU_ITEM(item));
                          else
                            missing.push_back(label);
                          // Resolved for an unknown label too, so the page's invoke does not hang;
                          // the label is kept in `missing`.
                          reply.resolve(nlohmann::ordered_json());
                        }})
                  .has_value());
  ASSERT_TRUE(shell::add_menu_commands(bridge, {std::make_shared<shell::ResourceTable>(),
                                                [&] { return static_cast<Windows*>(&windows); },
                                                {},
                                                {"Pelicorn", "1.5.5", "", "", ""}})
                  .has_value());

  WindowConfig config;
  // The close handler below emits to this same label.
  config.label = "main";
  config.url = std::string(local_origin) + "/index.html";
  config.title = "Menus";
  config.width = 640;
  config.height = 480;
  auto window = windows.create(config);
  ASSERT_TRUE(window.has_value());
  int close_asked = 0;
  WebViewHandlers handlers;
  // Runs the script once the page has loaded. Its result is dropped because the outcomes come back
  // through "report".
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    (void)(*window)->evaluate_script(page_script);
  };
  // The window stays: closing is only asked.
  handlers.close_requested = [&] {
    // Returning false keeps the window open. The event is what the page's fifth wait needs: the
    // Close Window item sends no menu event, so without it the script would stay there until the
    // guard fires.
    ++close_asked;
    windows.emit_to("main", "close-asked", nullptr);
    return false;
  };
  (*window)->set_handlers(handlers);
  // Ends the loop after 90 seconds if the page gets stuck, so the test fails instead of hanging.
  const guint guard = g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean { return static_cast<GtkApp*>(data)->quit(), G_SOURCE_REMOVE; },
      &**app);
  (*app)->run();
  // Must come before the guard is removed. Had the guard fired, its source would already be gone
  // and removing it again would make GLib complain; in that case there are no outcomes and the
  // test returns here.
  ASSERT_TRUE(outcomes.has_value()) << "the page never reported";
  g_source_remove(guard);

  EXPECT_FALSE(outcomes->contains("error")) << (*outcomes)["error"];
  // gtest evaluates the streamed message only on failure, so front() is reached only when the
  // vector has an element.
  EXPECT_TRUE(missing.empty()) << missing.front();
  EXPECT_TRUE(bar_shown) << "the window's menu bar was on screen";
  EXPECT_EQ((*outcomes)["windowMenu"], nullptr);
  // The item was created without a checked state, and the one choice of Wrap turned it on.
  EXPECT_EQ((*outcomes)["checked"], true);
  EXPECT_EQ((*outcomes)["popup"], nullptr);
  // Menu events carry the item's id, not its text. The first "save" is the picked item, the second
  // the key combination, and the fourth entry is "save" again although the item then reads "Save
  // all".
  EXPECT_EQ((*outcomes)["heard"],
            (nlohmann::json{"save", "save", "wrap", "save", "close asked", "open-here"}));
  EXPECT_EQ(close_asked, 1) << "Close Window asks as the close button does";
  EXPECT_TRUE((*window)->visible());
  // The bar as rebuilt after the choice shows the check item checked.
  GtkWidget* wrap = find_shown_item("Wrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap)));

  // The screen as the person sees it: the menu bar above the page, the popup over it.
  GdkWindow* root = gdk_get_default_root_window();
  // Taken from the root window because the popup is a separate window that a picture of the main
  // one would lack. The 800 by 600 area leaves room around the 640 by 480 window. No pixels are
  // compared; the picture is kept for people to look at.
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, 800, 600);
  ASSERT_NE(screen, nullptr);
  const std::string picture = std::string(CORVANE_ARTIFACT_DIR) + "/menus_e2e.png";
  EXPECT_TRUE(gdk_pixbuf_save(screen, picture.c_str(), "png", nullptr, nullptr));
  g_object_unref(screen);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
