#include "menu_items.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "corvane/platform/bridge.hpp"
#include "corvane/shell/image_commands.hpp"

namespace corvane::shell::menus {
namespace {

using Json = nlohmann::json;
using platform::StandardEntry;

constexpr std::array<std::pair<Kind, const char*>, 6> kind_names = {{
    {Kind::menu, "Menu"},
    {Kind::submenu, "Submenu"},
    {Kind::item, "MenuItem"},
    {Kind::check, "Check"},
    {Kind::icon, "Icon"},
    {Kind::predefined, "Predefined"},
}};

struct Standard {
  const char* name;
  StandardEntry entry;
  const char* text;
};
constexpr std::array<Standard, 14> standards = {{
    {"Separator", StandardEntry::separator, ""},
    {"Copy", StandardEntry::copy, "Copy"},
    {"Cut", StandardEntry::cut, "Cut"},
    {"Paste", StandardEntry::paste, "Paste"},
    {"SelectAll", StandardEntry::select_all, "Select All"},
    {"Undo", StandardEntry::undo, "Undo"},
    {"Redo", StandardEntry::redo, "Redo"},
    {"Minimize", StandardEntry::minimize, "Minimize"},
    {"Maximize", StandardEntry::maximize, "Maximize"},
    {"Fullscreen", StandardEntry::fullscreen, "Toggle Full Screen"},
    {"Hide", StandardEntry::hide, "Hide"},
    {"CloseWindow", StandardEntry::close_window, "Close Window"},
    {"Quit", StandardEntry::quit, "Quit"},
    {"About", StandardEntry::about, "About"},
}};
// Items of another system's application menu.
constexpr std::array<const char*, 4> foreign_standards = {"HideOthers", "ShowAll", "Services",
                                                          "BringAllToFront"};

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The X keysym name of a key as a page writes it, or nothing.
std::optional<std::string> key_named(const std::string& token) {
  const std::string name = lower(token);
  auto single = [](const std::string& text) -> std::optional<std::string> {
    if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0])))
      return std::string(1, char(std::tolower(static_cast<unsigned char>(text[0]))));
    return std::nullopt;
  };
  if (auto key = single(name)) return key;
  if (name.starts_with("key") || name.starts_with("digit"))
    if (auto key = single(name.substr(name.starts_with("key") ? 3 : 5))) return key;
  if (name.size() >= 2 && name[0] == 'f' &&
      std::ranges::all_of(name.substr(1), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  static const std::map<std::string, std::string> named = {
      {"space", "space"},
      {"tab", "Tab"},
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"arrowup", "Up"},
      {"down", "Down"},
      {"arrowdown", "Down"},
      {"left", "Left"},
      {"arrowleft", "Left"},
      {"right", "Right"},
      {"arrowright", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"comma", "comma"},
      {"period", "period"},
      {"=", "equal"},
      {"-", "minus"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
  };
  const auto it = named.find(name);
  if (it == named.end()) return std::nullopt;
  return it->second;
}

bool add_modifier(platform::KeyCombination& keys, const std::string& token) {
  const std::string name = lower(token);
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmdorcontrol" ||
      name == "commandorctrl" || name == "ctrl" || name == "control")
    return keys.ctrl = true;
  if (name == "shift") return keys.shift = true;
  if (name == "alt" || name == "option") return keys.alt = true;
  if (name == "super" || name == "cmd" || name == "command" || name == "meta")
    return keys.super = true;
  return false;
}

// Member `key` of `options`: none when absent or null.
template <class T>
Result<std::optional<T>> member(const Json& options, const char* key, const char* expected) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  const bool fits = std::is_same_v<T, bool> ? it->is_boolean() : it->is_string();
  if (!fits) return corvane::fail(platform::invalid_type(*it, expected));
  return it->get<T>();
}
Result<std::optional<std::string>> text_member(const Json& options, const char* key) {
  return member<std::string>(options, key, "a string");
}
Result<std::optional<bool>> flag_member(const Json& options, const char* key) {
  return member<bool>(options, key, "a boolean");
}

// The predefined item a page names: "Copy", or {"About": metadata}.
Result<std::pair<StandardEntry, Json>> standard_named(const Json& item) {
  std::string name;
  Json detail;
  if (item.is_string()) {
    name = item.get<std::string>();
  } else if (item.is_object() && item.size() == 1) {
    name = item.begin().key();
    detail = item.begin().value();
  } else {
    return corvane::fail(platform::invalid_type(item, "a predefined menu item"));
  }
  for (const auto& standard : standards)
    if (name == standard.name) return std::pair{standard.entry, detail};
  if (std::ranges::find(foreign_standards, name) != foreign_standards.end())
    return corvane::fail(name + " is not available on this system");
  return corvane::fail("unknown predefined menu item " + name);
}

const Standard& standard_of(StandardEntry entry) {
  return *std::ranges::find(standards, entry, &Standard::entry);
}

// The page's about metadata over the program's own.
platform::AboutInfo about_from(platform::AboutInfo about, const Json& detail) {
  if (!detail.is_object()) return about;
  for (auto [key, field] :
       std::initializer_list<std::pair<const char*, std::string*>>{{"name", &about.name},
                                                                   {"version", &about.version},
                                                                   {"comments", &about.comments},
                                                                   {"copyright", &about.copyright},
                                                                   {"website", &about.website}})
    if (const auto it = detail.find(key); it != detail.end() && it->is_string()) *field = *it;
  return about;
}

platform::MenuEntry entry_of(const Node& node) {
  platform::MenuEntry entry;
  entry.id = node.rid;
  entry.text = node.text;
  entry.enabled = node.enabled;
  entry.checked = node.checked;
  entry.accelerator = node.accelerator;
  if (node.icon) entry.icon = *node.icon;
  entry.standard = node.standard;
  entry.about = node.about;
  switch (node.kind) {
    case Kind::menu:
    case Kind::submenu:
      entry.kind = platform::MenuEntry::Kind::submenu;
      for (const auto& item : node.items) entry.items.push_back(entry_of(*item));
      break;
    case Kind::check:
      entry.kind = platform::MenuEntry::Kind::check;
      break;
    case Kind::predefined:
      entry.kind = platform::MenuEntry::Kind::standard;
      break;
    case Kind::item:
    case Kind::icon:
      entry.kind = platform::MenuEntry::Kind::item;
      break;
  }
  return entry;
}

}  // namespace

std::string kind_name(Kind kind) {
  return std::ranges::find(kind_names, kind, &std::pair<Kind, const char*>::first)->second;
}

std::optional<Kind> kind_named(const std::string& name) {
  for (const auto& [kind, text] : kind_names)
    if (name == text) return kind;
  return std::nullopt;
}

bool Node::contains(const Node& node) const {
  return this == &node ||
         std::ranges::any_of(items, [&](const auto& item) { return item->contains(node); });
}

Result<platform::KeyCombination> parse_accelerator(const std::string& text) {
  platform::KeyCombination keys;
  std::vector<std::string> tokens;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    tokens.push_back(text.substr(start, plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    if (!add_modifier(keys, tokens[i])) return corvane::fail("not a key combination: " + text);
  auto key = key_named(tokens.back());
  if (!key) return corvane::fail("not a key combination: " + text);
  keys.key = std::move(*key);
  return keys;
}

MenuBook::MenuBook(std::shared_ptr<ResourceTable> resources, platform::ImageDecoder decode,
                   platform::AboutInfo about)
    : resources_(std::move(resources)), decode_(std::move(decode)), about_(std::move(about)) {}

std::shared_ptr<Node> MenuBook::keep(std::shared_ptr<Node> node) {
  std::erase_if(made_, [](const auto& made) { return made.second.expired(); });
  node->rid = resources_->add(node);
  if (node->id.empty()) node->id = std::to_string(node->rid);
  made_[node->rid] = node;
  return node;
}

Result<std::shared_ptr<Node>> MenuBook::make(Kind kind, const Json& options_value) {
  static const Json no_options = Json::object();
  if (!options_value.is_null() && !options_value.is_object())
    return corvane::fail(platform::invalid_type(options_value, "a map"));
  const Json& options = options_value.is_object() ? options_value : no_options;
  auto node = std::make_shared<Node>();
  node->kind = kind;
  auto id = text_member(options, "id");
  if (!id) return std::unexpected(id.error());
  node->id = id->value_or("");
  auto text = text_member(options, "text");
  if (!text) return std::unexpected(text.error());
  if (kind == Kind::predefined) {
    const auto item = options.find("item");
    if (item == options.end() || item->is_null()) return corvane::fail("missing field `item`");
    auto standard = standard_named(*item);
    if (!standard) return std::unexpected(standard.error());
    node->standard = standard->first;
    node->about = about_from(about_, standard->second);
    node->text =
        text->value_or(node->standard == StandardEntry::about ? "About " + node->about.name
                                                              : standard_of(node->standard).text);
  } else if (kind != Kind::menu) {
    if (!*text) return corvane::fail("missing field `text`");
    node->text = **text;
    auto enabled = flag_member(options, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    node->enabled = enabled->value_or(true);
  }
  if (kind == Kind::check) {
    auto checked = flag_member(options, "checked");
    if (!checked) return std::unexpected(checked.error());
    node->checked = checked->value_or(false);
  }
  if (kind == Kind::item || kind == Kind::check || kind == Kind::icon) {
    auto accelerator = text_member(options, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    if (*accelerator) {
      auto keys = parse_accelerator(**accelerator);
      if (!keys) return std::unexpected(keys.error());
      node->accelerator = std::move(*keys);
    }
  }
  if (kind == Kind::icon)
    if (const auto it = options.find("icon"); it != options.end() && !it->is_null()) {
      auto image = icon(*it);
      if (!image) return std::unexpected(image.error());
      node->icon = std::move(*image);
    }
  if (node->holds_items())
    if (const auto it = options.find("items"); it != options.end() && !it->is_null()) {
      auto items = items_for(*node, *it);
      if (!items) return std::unexpected(items.error());
      node->items = std::move(*items);
    }
  return keep(std::move(node));
}

Result<std::shared_ptr<Node>> MenuBook::item_for(const Node& into, const Json& value) {
  std::shared_ptr<Node> item;
  if (value.is_array() && value.size() == 2 && value[1].is_string()) {
    auto found = find(value[0], value[1].get<std::string>());
    if (!found) return std::unexpected(found.error());
    item = std::move(*found);
  } else if (value.is_object()) {
    // A new item: its kind shows in the options it carries.
    const Kind kind = value.contains("item")      ? Kind::predefined
                      : value.contains("checked") ? Kind::check
                      : value.contains("items")   ? Kind::submenu
                      : value.contains("icon")    ? Kind::icon
                                                  : Kind::item;
    auto made = make(kind, value);
    if (!made) return std::unexpected(made.error());
    item = std::move(*made);
  } else {
    return corvane::fail(platform::invalid_type(value, "a menu item"));
  }
  if (item->kind == Kind::menu) return corvane::fail("a Menu cannot be an item of another menu");
  if (item->contains(into)) return corvane::fail("a menu cannot hold itself");
  return item;
}

Result<std::vector<std::shared_ptr<Node>>> MenuBook::items_for(const Node& into, const Json& list) {
  if (!list.is_array()) return corvane::fail(platform::invalid_type(list, "a sequence"));
  std::vector<std::shared_ptr<Node>> items;
  for (const auto& value : list) {
    auto item = item_for(into, value);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

Result<std::shared_ptr<Node>> MenuBook::find(const Json& rid, const std::string& kind) const {
  const auto wanted = kind_named(kind);
  if (!wanted) return corvane::fail("unknown menu item kind " + kind);
  const auto number = rid.is_number_unsigned() ? rid.get<std::uint64_t>() : 0;
  auto node = number > UINT32_MAX ? nullptr : resources_->get<Node>(std::uint32_t(number));
  if (!node || node->kind != *wanted) return corvane::fail("resource not found: " + rid.dump());
  return node;
}

std::shared_ptr<Node> MenuBook::shown(std::uint32_t rid) const {
  const auto it = made_.find(rid);
  return it == made_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Node> MenuBook::standard(StandardEntry entry) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::predefined;
  node->standard = entry;
  node->about = about_;
  node->text = entry == StandardEntry::about ? "About " + about_.name : standard_of(entry).text;
  return keep(std::move(node));
}

std::shared_ptr<Node> MenuBook::submenu(std::string text,
                                        std::vector<std::shared_ptr<Node>> items) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::submenu;
  node->text = std::move(text);
  node->items = std::move(items);
  return keep(std::move(node));
}

std::shared_ptr<Node> MenuBook::default_menu() {
  using enum StandardEntry;
  auto menu = std::make_shared<Node>();
  menu->kind = Kind::menu;
  menu->items = {
      submenu("File", {standard(close_window), standard(quit)}),
      submenu("Edit", {standard(undo), standard(redo), standard(separator), standard(cut),
                       standard(copy), standard(paste), standard(separator), standard(select_all)}),
      submenu("View", {standard(fullscreen)}),
      submenu("Window", {standard(minimize), standard(maximize), standard(separator),
                         standard(close_window)}),
      submenu("Help", {standard(about)}),
  };
  return keep(std::move(menu));
}

Result<std::shared_ptr<const platform::Image>> MenuBook::icon(const Json& value) const {
  return image_named(value, *resources_, decode_);
}

platform::Menu MenuBook::describe(const Node& menu) const {
  platform::Menu entries;
  for (const auto& item : menu.items) entries.push_back(entry_of(*item));
  return entries;
}

}  // namespace corvane::shell::menus
