#pragma once
// Menus as the window system shows them: a window's menu bar, or a menu
// popped up over its page. The program describes a whole menu each time it
// changes; the window system shows it as described and tells which entry the
// person chose. Plain values, any thread; they are shown on the UI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/images.hpp"

namespace corvane::platform {

// Entries the window system carries out itself; a choice of one is not told.
// The editing ones act on the page, the window ones on the menu's window;
// `close_window` asks as the window's close button does, `quit` asks every
// window that way.
enum class StandardEntry {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  close_window,
  quit,
  about,
};

// What the about box shows.
struct AboutInfo {
  std::string name, version, comments, copyright, website;
};

// A key with its modifiers; `key` is the key's X keysym name ("a", "F5",
// "Return"), letters in lower case.
struct KeyCombination {
  bool ctrl = false, shift = false, alt = false, super = false;
  std::string key;
  bool operator==(const KeyCombination&) const = default;
};

struct MenuEntry {
  enum class Kind { item, check, submenu, standard };
  std::uint32_t id = 0;  // what a choice reports
  Kind kind = Kind::item;
  // "&" marks the access key that follows it; "&&" is a plain "&".
  std::string text;
  bool enabled = true;
  bool checked = false;  // check entries
  std::optional<KeyCombination> accelerator;
  std::optional<Image> icon;
  StandardEntry standard = StandardEntry::separator;
  AboutInfo about;               // the about entry
  std::vector<MenuEntry> items;  // submenus
};

using Menu = std::vector<MenuEntry>;

// The person chose entry `id` in a menu of the window labelled `window`.
// Called on the UI thread.
using MenuChoice = std::function<void(const std::string& window, std::uint32_t id)>;

}  // namespace corvane::platform
