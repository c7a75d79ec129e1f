#pragma once
// Menus described by the program, built as GTK widgets: a window's menu bar
// (whose key combinations work while the window has the focus) and popup
// menus. The window system's own entries act here; a choice of any other
// goes to `chosen`. UI thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "corvane/error.hpp"
#include "corvane/platform/menus.hpp"

namespace corvane::platform::linux_desktop {

// What a menu's entries act on; it lives as long as the widgets built with it.
struct MenuTarget {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void(std::uint32_t id)> chosen;
  std::function<void()> quit;  // asks every window to close
};

// Replaces what `bar` (a GtkMenuBar) holds with `menu`'s entries and shows
// it; the key combinations go into `keys`, the window's group.
void fill_menu_bar(GtkWidget* bar, GtkAccelGroup* keys, const Menu& menu,
                   std::shared_ptr<MenuTarget> target);
// A new popup menu (floating reference) of `menu`'s entries.
GtkWidget* build_popup_menu(const Menu& menu, std::shared_ptr<MenuTarget> target);
// Shows `popup` over `page` at `at` (physical pixels from its top left
// corner) or at the pointer. Fails when the page is not on screen or GTK
// could not show it.
Result<void> pop_up(GtkWidget* popup, GtkWidget* page, std::optional<std::pair<double, double>> at);

// GTK's form of a text whose access key follows "&": "&Save" is "_Save",
// "&&" a plain "&", "_" a plain "_".
std::string mnemonic_text(const std::string& text);

}  // namespace corvane::platform::linux_desktop
