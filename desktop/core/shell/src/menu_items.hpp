#pragma once
// The menus a page builds: every menu and item lives in the shared resource
// table under its id and may sit in several menus at once. `MenuBook` makes
// them from the page's options, finds them by id and kind, and describes a
// menu to the window system. UI thread, as every bridge call.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/platform/images.hpp"
#include "corvane/platform/menus.hpp"
#include "corvane/shell/resource_table.hpp"

namespace corvane::shell::menus {

enum class Kind { menu, submenu, item, check, icon, predefined };

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string kind_name(Kind kind);
std::optional<Kind> kind_named(const std::string& name);

struct Node {
  Kind kind = Kind::item;
  std::uint32_t rid = 0;
  std::string id;  // the page's own, or the rid's digits
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::KeyCombination> accelerator;
  std::shared_ptr<const platform::Image> icon;
  platform::StandardEntry standard = platform::StandardEntry::separator;
  platform::AboutInfo about;
  std::vector<std::shared_ptr<Node>> items;  // menus and submenus

  bool holds_items() const { return kind == Kind::menu || kind == Kind::submenu; }
  // Whether `node` is this one or lies anywhere inside it.
  bool contains(const Node& node) const;
};

// "CmdOrCtrl+Shift+S": modifiers first, one key last, "+" between, letters
// in any case. Fails with "not a key combination: <text>".
Result<platform::KeyCombination> parse_accelerator(const std::string& text);

class MenuBook {
 public:
  MenuBook(std::shared_ptr<ResourceTable> resources, platform::ImageDecoder decode,
           platform::AboutInfo about);

  // A new menu or item of `kind` from the page's options (an object or null).
  Result<std::shared_ptr<Node>> make(Kind kind, const nlohmann::json& options);
  // The items a page names for a menu: [rid, kind] pairs of existing ones or
  // options of new ones. Refuses any that `into` cannot hold (a menu, or
  // `into` itself or one holding it: a menu never holds itself).
  Result<std::vector<std::shared_ptr<Node>>> items_for(const Node& into,
                                                       const nlohmann::json& list);
  // "resource not found: <rid>" unless `rid` holds a menu thing of that kind.
  Result<std::shared_ptr<Node>> find(const nlohmann::json& rid, const std::string& kind) const;
  // A node by id even after the page let it go (a shown menu still holds it).
  std::shared_ptr<Node> shown(std::uint32_t rid) const;
  std::shared_ptr<Node> default_menu();
  Result<std::shared_ptr<const platform::Image>> icon(const nlohmann::json& value) const;
  platform::Menu describe(const Node& menu) const;

 private:
  std::shared_ptr<Node> keep(std::shared_ptr<Node> node);
  Result<std::shared_ptr<Node>> item_for(const Node& into, const nlohmann::json& value);
  std::shared_ptr<Node> standard(platform::StandardEntry entry);
  std::shared_ptr<Node> submenu(std::string text, std::vector<std::shared_ptr<Node>> items);

  std::shared_ptr<ResourceTable> resources_;
  platform::ImageDecoder decode_;
  platform::AboutInfo about_;
  std::map<std::uint32_t, std::weak_ptr<Node>> made_;
};

}  // namespace corvane::shell::menus
