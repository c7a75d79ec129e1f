#pragma once
// The built-in menu commands of the main page (forms in docs/commands.md).
// A page makes menus and items with `new` ({kind, options}) or the default
// menu with `create_default`, both answering [rid, id]; every other command
// names one by {rid, kind}, kind one of "Menu", "Submenu", "MenuItem",
// "Check", "Icon", "Predefined". A menu goes on every window
// (`set_as_app_menu`), on one window (`set_as_window_menu`) or pops up over
// the page (`popup`); a shown menu follows every later change of what it
// holds. When the person chooses an item, the page of that window hears the
// event `menu_event` with the item's id; a check item flips first.
//
// Refusals: "resource not found: <rid>" (nothing of that kind under the id),
// "<command> does not apply to a <kind>", "unknown menu item kind <kind>",
// "missing field `<name>`" and the bridge's type texts for options, "not a
// key combination: <text>", "a menu cannot hold itself", "a Menu cannot be
// an item of another menu", "position <n> is past the end of the menu",
// "the item is not in this menu", "window not found: <label>", the image
// group's texts for icons, and "<name> is not available on this system"
// for the two commands and the four predefined items of another system's
// application menu. UI thread, as every bridge call.

#include <functional>
#include <memory>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/images.hpp"
#include "corvane/platform/menus.hpp"
#include "corvane/shell/resource_table.hpp"

namespace corvane::shell {

inline constexpr const char* menu_event = "menu";

struct MenuSetup {
  // Shared with the image group: its images serve as icons by id.
  std::shared_ptr<ResourceTable> resources;
  // Looked up at each call (they come with the framework).
  std::function<platform::Windows*()> windows;
  platform::ImageDecoder decode;  // for icons given as files; may be empty
  platform::AboutInfo about;      // what the about item shows unless the page says
};

Result<void> add_menu_commands(platform::Bridge& bridge, MenuSetup setup);

}  // namespace corvane::shell
