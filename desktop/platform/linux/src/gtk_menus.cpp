/*
 * Turns a menu description into GTK widgets, for a menu bar or for a popup, and carries out what
 * is chosen. Building is recursive: each entry becomes a widget, and a submenu is filled the same
 * way. Entries that can be chosen carry their own copy of what they need, so the description may
 * go once the widgets are built. A bar registers its shortcuts in the accelerator group it is
 * given, while a popup is built without one and has to be shown separately.
 */
#include "gtk_menus.hpp"

#include <algorithm>

#include "gtk_window_state.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr int icon_size = 16;

// What one entry's widget needs when it is chosen; freed with the widget.
struct Chosen {
  // Shared by the entries built together, so it lives at least as long as the last of them.
  std::shared_ptr<MenuTarget> target;
  MenuEntry::Kind kind;
  std::uint32_t id;
  StandardEntry standard;
  AboutInfo about;
};

const char* or_null(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// Entries of the program's own are reported by id; standard ones are carried out here on the
// window or its web view.
void act(const Chosen& chosen) {
  MenuTarget& target = *chosen.target;
  if (chosen.kind != MenuEntry::Kind::standard) {
    if (target.chosen) target.chosen(chosen.id);
    return;
  }
  GtkWindow* window = GTK_WINDOW(target.window);
  auto edit = [&](const char* command) {
    webkit_web_view_execute_editing_command(target.view, command);
  };
  switch (chosen.standard) {
    case StandardEntry::separator:
      return;
    case StandardEntry::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case StandardEntry::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case StandardEntry::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case StandardEntry::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardEntry::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case StandardEntry::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case StandardEntry::minimize:
      return gtk_window_iconify(window);
    case StandardEntry::maximize:
      return (void)toggle_maximized(target.window);
    case StandardEntry::fullscreen: {
      // The current state is read from the native window; a window that is not realized counts as
      // not fullscreen.
      GdkWindow* native = gtk_widget_get_window(target.window);
      if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN))
        return gtk_window_unfullscreen(window);
      return gtk_window_fullscreen(window);
    }
    case StandardEntry::hide:
      return gtk_widget_hide(target.window);
    case StandardEntry::close_window:
      // Asks as the title bar's close button does, so a delete-event handler can still refuse.
      return gtk_window_close(window);
    case StandardEntry::quit:
      if (target.quit) target.quit();
      return;
    case StandardEntry::about: {
      const AboutInfo& about = chosen.about;
      // An empty text is passed as null, which counts as unset; the null at the end closes the
      // argument list.
      gtk_show_about_dialog(window, "program-name", or_null(about.name), "version",
                            or_null(about.version), "comments", or_null(about.comments),
                            "copyright", or_null(about.copyright), "website",
                            or_null(about.website), nullptr);
      return;
    }
  }
}

// Gives null for an image with no area or with a size that does not match four bytes per pixel: 2
// by 3 pixels need exactly 24 bytes. The result is 16 by 16 whatever the shape, so a 32 by 16
// image is squeezed. The caller releases it.
GdkPixbuf* icon_pixbuf(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  // GdkPixbuf does not copy the pixels it is given, so it gets a copy of its own, freed when the
  // pixbuf is.
  auto* pixels = new std::vector<std::uint8_t>(image.rgba);
  GdkPixbuf* full = gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
      int(image.width * 4),
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels);
  GdkPixbuf* small = gdk_pixbuf_scale_simple(full, icon_size, icon_size, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return small;
}

GdkModifierType modifiers_of(const KeyCombination& keys) {
  int mask = 0;
  if (keys.ctrl) mask |= GDK_CONTROL_MASK;
  if (keys.shift) mask |= GDK_SHIFT_MASK;
  if (keys.alt) mask |= GDK_MOD1_MASK;
  if (keys.super) mask |= GDK_SUPER_MASK;
  return GdkModifierType(mask);
}

// The item's own widget: a label, or an icon beside it.
GtkWidget* item_widget(const MenuEntry& entry) {
  if (entry.kind == MenuEntry::Kind::check) {
    GtkWidget* item = gtk_check_menu_item_new_with_mnemonic(mnemonic_text(entry.text).c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    return item;
  }
  GdkPixbuf* pixbuf = entry.icon ? icon_pixbuf(*entry.icon) : nullptr;
  // An icon that cannot be used is left out and the entry keeps its text.
  if (!pixbuf) return gtk_menu_item_new_with_mnemonic(mnemonic_text(entry.text).c_str());
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_text(entry.text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Ties the label to the item, which holds the shortcut, so that the label can display it.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  g_object_unref(pixbuf);
  return item;
}

GtkWidget* entry_widget(const MenuEntry& entry, GtkAccelGroup* keys,
                        const std::shared_ptr<MenuTarget>& target);

void fill(GtkWidget* shell, const Menu& menu, GtkAccelGroup* keys,
          const std::shared_ptr<MenuTarget>& target) {
  for (const auto& entry : menu) {
    GtkWidget* item = entry_widget(entry, keys, target);
    gtk_widget_show_all(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

GtkWidget* entry_widget(const MenuEntry& entry, GtkAccelGroup* keys,
                        const std::shared_ptr<MenuTarget>& target) {
  if (entry.kind == MenuEntry::Kind::standard && entry.standard == StandardEntry::separator)
    return gtk_separator_menu_item_new();
  GtkWidget* item = item_widget(entry);
  gtk_widget_set_sensitive(item, entry.enabled);
  // Returns before the activate connection, so opening a submenu is never reported as a choice.
  if (entry.kind == MenuEntry::Kind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (keys) gtk_menu_set_accel_group(GTK_MENU(submenu), keys);
    fill(submenu, entry.items, keys, target);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (entry.accelerator) {
    // An unknown key name gives GDK_KEY_VoidSymbol, and the entry is then built without a
    // shortcut.
    const guint key = gdk_keyval_from_name(entry.accelerator->key.c_str());
    if (key != GDK_KEY_VoidSymbol && keys) {
      gtk_widget_add_accelerator(item, "activate", keys, key, modifiers_of(*entry.accelerator),
                                 GTK_ACCEL_VISIBLE);
    } else if (key != GDK_KEY_VoidSymbol) {
      // A popup only shows its key combinations: they belong to no window.
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
      if (GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers_of(*entry.accelerator));
    }
  }
  // Connected after the state is set, so that building chooses nothing.
  g_signal_connect_data(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer data) { act(*static_cast<Chosen*>(data)); }),
      new Chosen{target, entry.kind, entry.id, entry.standard, entry.about},
      [](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); }, GConnectFlags(0));
  return item;
}

}  // namespace

// Rewrites the & mark for an access key to GTK's underscore. A doubled && is a literal & and a
// literal underscore is doubled: "&Cut && a_b" becomes "_Cut & a__b".
std::string mnemonic_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += "__";
    } else if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (text[i] == '&') {
      out += '_';
    } else {
      out += text[i];
    }
  }
  return out;
}

void fill_menu_bar(GtkWidget* bar, GtkAccelGroup* keys, const Menu& menu,
                   std::shared_ptr<MenuTarget> target) {
  // The list is a copy that stays valid while the children are destroyed; their shortcuts and
  // Chosen data go with them.
  GList* old = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* child = old; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(old);
  fill(bar, menu, keys, target);
  gtk_widget_show(bar);
}

GtkWidget* build_popup_menu(const Menu& menu, std::shared_ptr<MenuTarget> target) {
  GtkWidget* popup = gtk_menu_new();
  fill(popup, menu, nullptr, target);
  return popup;
}

Result<void> pop_up(GtkWidget* popup, GtkWidget* page,
                    std::optional<std::pair<double, double>> at) {
  GdkWindow* native = gtk_widget_get_window(page);
  if (!native) return corvane::fail("the window is not on screen yet");
  if (at) {
    // The place comes in device pixels and GTK counts in logical ones: at scale 2, (301, 100)
    // becomes (150, 50), the fraction cut off.
    const double scale = std::max(1, gtk_widget_get_scale_factor(page));
    const GdkRectangle place{int(at->first / scale), int(at->second / scale), 1, 1};
    // Both gravities name the top left corner, so the menu's own corner meets the given point.
    gtk_menu_popup_at_rect(GTK_MENU(popup), native, &place, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
  // GTK gives up on a popup whose pointer grab it cannot get.
  if (!gtk_widget_get_visible(popup)) return corvane::fail("the menu could not be shown");
  return {};
}

}  // namespace corvane::platform::linux_desktop
