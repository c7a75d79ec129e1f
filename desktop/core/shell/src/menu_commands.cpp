#include "corvane/shell/menu_commands.hpp"

#include <algorithm>
#include <map>

#include "corvane/shell/unavailable_command.hpp"
#include "menu_items.hpp"

namespace corvane::shell {
namespace {

using menus::Kind;
using menus::Node;
using platform::ArgKind;
using platform::Invocation;
using platform::Reply;
using Json = nlohmann::ordered_json;
using NodePtr = std::shared_ptr<Node>;

Json made(const Node& node) {
  return Json::array({node.rid, node.id});
}
Json listed(const Node& node) {
  return Json::array({node.rid, node.id, menus::kind_name(node.kind)});
}

// What the menu commands share: the menus, and which of them windows show.
struct Menus {
  explicit Menus(MenuSetup setup)
      : book(setup.resources, std::move(setup.decode), std::move(setup.about)),
        windows(std::move(setup.windows)) {}

  menus::MenuBook book;
  std::function<platform::Windows*()> windows;
  NodePtr app_menu;
  // By label, with the window it was given to: a later window of the same
  // label has a bar of its own.
  struct WindowMenu {
    std::weak_ptr<platform::WebView> window;
    NodePtr menu;
  };
  std::map<std::string, WindowMenu> window_menus;
  platform::Windows* wired = nullptr;

  // The windows, told where choices go.
  Result<platform::Windows*> showing(const std::shared_ptr<Menus>& self) {
    platform::Windows* all = windows();
    if (!all) return corvane::fail("the windows are not available yet");
    if (all != wired) {
      all->set_menu_choice(
          [self](const std::string& window, std::uint32_t rid) { self->chosen(window, rid); });
      wired = all;
    }
    return all;
  }

  // After `node` changed, every shown menu that holds it is shown again.
  void refresh(const Node& node) {
    platform::Windows* all = windows();
    if (!all) return;
    if (app_menu && app_menu->contains(node)) (void)all->set_app_menu(book.describe(*app_menu));
    for (const auto& [label, shown] : window_menus)
      if (shown.menu->contains(node))
        if (auto window = all->find(label); window && window == shown.window.lock())
          (void)window->set_menu(book.describe(*shown.menu));
  }

  void chosen(const std::string& window, std::uint32_t rid) {
    const auto node = book.shown(rid);
    if (!node) return;
    if (node->kind == Kind::check) {
      node->checked = !node->checked;
      refresh(*node);
    }
    if (platform::Windows* all = windows()) all->emit_to(window, menu_event, node->id);
  }
};
using MenusPtr = std::shared_ptr<Menus>;

std::shared_ptr<platform::WebView> window_named(const Invocation& call,
                                                platform::Windows& windows) {
  const auto label = call.args.find("window");
  if (label == call.args.end() || !label->is_string()) return call.window;
  return windows.find(label->get<std::string>());
}

Result<std::shared_ptr<platform::WebView>> target_window(const Invocation& call, Menus& menus,
                                                         const MenusPtr& self) {
  auto all = menus.showing(self);
  if (!all) return std::unexpected(all.error());
  if (auto window = window_named(call, **all)) return window;
  const auto label = call.args.find("window");
  return corvane::fail("window not found: " + (label != call.args.end() && label->is_string()
                                                   ? label->get<std::string>()
                                                   : std::string()));
}

// Where a popup goes: {x, y} or {"Physical": {x, y}} in physical pixels,
// {"Logical": {x, y}} in the window's logical ones; none at the pointer.
Result<std::optional<std::pair<double, double>>> popup_place(const nlohmann::json& at,
                                                             const platform::WebView& window) {
  if (at.is_null()) return std::nullopt;
  double scale = 1;
  const nlohmann::json* point = &at;
  if (at.is_object() && at.size() == 1 && (at.contains("Physical") || at.contains("Logical"))) {
    if (at.contains("Logical"))
      if (const auto state = window.window_state()) scale = state->scale;
    point = &at.begin().value();
  }
  if (!point->is_object() || !(*point)["x"].is_number() || !(*point)["y"].is_number())
    return corvane::fail(platform::invalid_type(at, "a position"));
  return std::pair{(*point)["x"].get<double>() * scale, (*point)["y"].get<double>() * scale};
}

using Body = std::function<Result<Json>(Node&, const Invocation&)>;

// A command on one menu or item, named by {rid, kind}, of the kinds it applies to.
platform::Command on_node(const std::string& name, std::vector<Kind> applies,
                          std::vector<platform::ArgSpec> args, MenusPtr menus, Body body) {
  args.insert(args.begin(), {{"rid", ArgKind::unsigned_number}, {"kind", ArgKind::string}});
  return {"plugin:menu|" + name, std::move(args),
          [name, applies = std::move(applies), menus = std::move(menus), body = std::move(body)](
              const Invocation& call, Reply reply) {
            auto node = menus->book.find(call.args["rid"], call.args["kind"]);
            if (!node) return reply.reject(std::move(node.error().text));
            if (std::ranges::find(applies, (*node)->kind) == applies.end())
              return reply.reject(name + " does not apply to a " + menus::kind_name((*node)->kind));
            auto answer = body(**node, call);
            if (!answer) return reply.reject(std::move(answer.error().text));
            reply.resolve(std::move(*answer));
          }};
}

// A change of `node` that shown menus follow.
platform::Command changing(const std::string& name, std::vector<Kind> applies,
                           std::vector<platform::ArgSpec> args, MenusPtr menus,
                           std::function<Result<void>(Node&, const Invocation&)> change) {
  return on_node(
      name, std::move(applies), std::move(args), menus,
      [menus, change = std::move(change)](Node& node, const Invocation& call) -> Result<Json> {
        if (auto done = change(node, call); !done) return std::unexpected(done.error());
        menus->refresh(node);
        return Json(nullptr);
      });
}

const std::vector<Kind> containers = {Kind::menu, Kind::submenu};
const std::vector<Kind> labelled = {Kind::submenu, Kind::item, Kind::check, Kind::icon,
                                    Kind::predefined};
const std::vector<Kind> switchable = {Kind::submenu, Kind::item, Kind::check, Kind::icon};
const std::vector<Kind> keyed = {Kind::item, Kind::check, Kind::icon};

// Puts the items a call names into `node` at the place `where` picks.
platform::Command adding(const std::string& name, std::vector<platform::ArgSpec> args,
                         MenusPtr menus,
                         std::function<Result<std::size_t>(const Node&, const Invocation&)> where) {
  args.insert(args.begin(), {"items", ArgKind::array});
  return changing(
      name, containers, std::move(args), menus,
      [menus, where = std::move(where)](Node& node, const Invocation& call) -> Result<void> {
        const auto place = where(node, call);
        if (!place) return std::unexpected(place.error());
        auto items = menus->book.items_for(node, call.args["items"]);
        if (!items) return std::unexpected(items.error());
        node.items.insert(node.items.begin() + std::ptrdiff_t(*place), items->begin(),
                          items->end());
        return {};
      });
}

const Node* first_with_id(const Node& menu, const std::string& id) {
  for (const auto& item : menu.items) {
    if (item->id == id) return item.get();
    if (const Node* inner = first_with_id(*item, id)) return inner;
  }
  return nullptr;
}

std::vector<platform::Command> container_commands(const MenusPtr& menus) {
  std::vector<platform::Command> commands;
  commands.push_back(adding("append", {}, menus, [](const Node& node, const Invocation&) {
    return Result<std::size_t>(node.items.size());
  }));
  commands.push_back(adding("prepend", {}, menus,
                            [](const Node&, const Invocation&) { return Result<std::size_t>(0); }));
  commands.push_back(adding("insert", {{"position", ArgKind::unsigned_number}}, menus,
                            [](const Node& node, const Invocation& call) -> Result<std::size_t> {
                              const auto position = call.args["position"].get<std::uint64_t>();
                              if (position > node.items.size())
                                return corvane::fail("position " + std::to_string(position) +
                                                     " is past the end of the menu");
                              return std::size_t(position);
                            }));
  commands.push_back(changing("remove", containers, {{"item", ArgKind::array}}, menus,
                              [menus](Node& node, const Invocation& call) -> Result<void> {
                                const auto& pair = call.args["item"];
                                if (pair.size() != 2 || !pair[1].is_string())
                                  return corvane::fail(platform::invalid_type(pair, "a menu item"));
                                auto item = menus->book.find(pair[0], pair[1].get<std::string>());
                                if (!item) return std::unexpected(item.error());
                                const auto it = std::ranges::find(node.items, *item);
                                if (it == node.items.end())
                                  return corvane::fail("the item is not in this menu");
                                node.items.erase(it);
                                return {};
                              }));
  commands.push_back(on_node("remove_at", containers, {{"position", ArgKind::unsigned_number}},
                             menus, [menus](Node& node, const Invocation& call) -> Result<Json> {
                               const auto position = call.args["position"].get<std::uint64_t>();
                               if (position >= node.items.size()) return Json(nullptr);
                               const auto item = node.items[position];
                               node.items.erase(node.items.begin() + std::ptrdiff_t(position));
                               menus->refresh(node);
                               return listed(*item);
                             }));
  commands.push_back(
      on_node("items", containers, {}, menus, [](Node& node, const Invocation&) -> Result<Json> {
        Json list = Json::array();
        for (const auto& item : node.items) list.push_back(listed(*item));
        return list;
      }));
  commands.push_back(on_node("get", containers, {{"id", ArgKind::string}}, menus,
                             [](Node& node, const Invocation& call) -> Result<Json> {
                               const Node* found = first_with_id(node, call.args["id"]);
                               return found ? listed(*found) : Json(nullptr);
                             }));
  commands.push_back(on_node(
      "popup", containers, {{"window", ArgKind::string, false}, {"at", ArgKind::any, false}}, menus,
      [menus](Node& node, const Invocation& call) -> Result<Json> {
        auto window = target_window(call, *menus, menus);
        if (!window) return std::unexpected(window.error());
        auto at = popup_place(call.args.value("at", nlohmann::json()), **window);
        if (!at) return std::unexpected(at.error());
        if (auto shown = (*window)->popup_menu(menus->book.describe(node), *at); !shown)
          return std::unexpected(shown.error());
        return Json(nullptr);
      }));
  return commands;
}

std::vector<platform::Command> item_commands(const MenusPtr& menus) {
  std::vector<platform::Command> commands;
  commands.push_back(
      on_node("text", labelled, {}, menus,
              [](Node& node, const Invocation&) -> Result<Json> { return Json(node.text); }));
  commands.push_back(changing("set_text", labelled, {{"text", ArgKind::string}}, menus,
                              [](Node& node, const Invocation& call) -> Result<void> {
                                node.text = call.args["text"];
                                return {};
                              }));
  commands.push_back(
      on_node("is_enabled", switchable, {}, menus,
              [](Node& node, const Invocation&) -> Result<Json> { return Json(node.enabled); }));
  commands.push_back(changing("set_enabled", switchable, {{"enabled", ArgKind::boolean}}, menus,
                              [](Node& node, const Invocation& call) -> Result<void> {
                                node.enabled = call.args["enabled"];
                                return {};
                              }));
  commands.push_back(
      on_node("is_checked", {Kind::check}, {}, menus,
              [](Node& node, const Invocation&) -> Result<Json> { return Json(node.checked); }));
  commands.push_back(changing("set_checked", {Kind::check}, {{"checked", ArgKind::boolean}}, menus,
                              [](Node& node, const Invocation& call) -> Result<void> {
                                node.checked = call.args["checked"];
                                return {};
                              }));
  commands.push_back(changing("set_accelerator", keyed, {{"accelerator", ArgKind::string, false}},
                              menus, [](Node& node, const Invocation& call) -> Result<void> {
                                const auto text = call.args.value("accelerator", nlohmann::json());
                                if (text.is_null()) return node.accelerator.reset(), Result<void>();
                                auto keys = menus::parse_accelerator(text);
                                if (!keys) return std::unexpected(keys.error());
                                node.accelerator = std::move(*keys);
                                return {};
                              }));
  commands.push_back(changing("set_icon", {Kind::icon}, {{"icon", ArgKind::any, false}}, menus,
                              [menus](Node& node, const Invocation& call) -> Result<void> {
                                const auto value = call.args.value("icon", nlohmann::json());
                                if (value.is_null()) return node.icon.reset(), Result<void>();
                                auto icon = menus->book.icon(value);
                                if (!icon) return std::unexpected(icon.error());
                                node.icon = std::move(*icon);
                                return {};
                              }));
  return commands;
}

std::vector<platform::Command> showing_commands(const MenusPtr& menus) {
  std::vector<platform::Command> commands;
  commands.push_back({"plugin:menu|set_as_app_menu",
                      {{"rid", ArgKind::unsigned_number}},
                      [menus](const Invocation& call, Reply reply) {
                        auto menu = menus->book.find(call.args["rid"], "Menu");
                        if (!menu) return reply.reject(std::move(menu.error().text));
                        auto all = menus->showing(menus);
                        if (!all) return reply.reject(std::move(all.error().text));
                        if (auto shown = (*all)->set_app_menu(menus->book.describe(**menu)); !shown)
                          return reply.reject(std::move(shown.error().text));
                        const auto before = std::exchange(menus->app_menu, *menu);
                        reply.resolve(before ? made(*before) : Json(nullptr));
                      }});
  commands.push_back({"plugin:menu|set_as_window_menu",
                      {{"rid", ArgKind::unsigned_number}, {"window", ArgKind::string, false}},
                      [menus](const Invocation& call, Reply reply) {
                        auto menu = menus->book.find(call.args["rid"], "Menu");
                        if (!menu) return reply.reject(std::move(menu.error().text));
                        auto window = target_window(call, *menus, menus);
                        if (!window) return reply.reject(std::move(window.error().text));
                        if (auto shown = (*window)->set_menu(menus->book.describe(**menu)); !shown)
                          return reply.reject(std::move(shown.error().text));
                        auto& own = menus->window_menus[(*window)->label()];
                        // What the window showed before: its own menu, or else the application's.
                        const auto before = own.window.lock() == *window ? own.menu : nullptr;
                        own = {*window, *menu};
                        const auto shown_before = before ? before : menus->app_menu;
                        reply.resolve(shown_before ? made(*shown_before) : Json(nullptr));
                      }});
  for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"})
    commands.push_back(unavailable_command("menu", name));
  return commands;
}

}  // namespace

Result<void> add_menu_commands(platform::Bridge& bridge, MenuSetup setup) {
  auto menus = std::make_shared<Menus>(std::move(setup));
  std::vector<platform::Command> commands;
  commands.push_back({"plugin:menu|new",
                      {{"kind", ArgKind::string}, {"options", ArgKind::any, false}},
                      [menus](const Invocation& call, Reply reply) {
                        const std::string name = call.args["kind"];
                        const auto kind = menus::kind_named(name);
                        if (!kind) return reply.reject("unknown menu item kind " + name);
                        auto node =
                            menus->book.make(*kind, call.args.value("options", nlohmann::json()));
                        if (!node) return reply.reject(std::move(node.error().text));
                        reply.resolve(made(**node));
                      }});
  commands.push_back({"plugin:menu|create_default", {}, [menus](const Invocation&, Reply reply) {
                        reply.resolve(made(*menus->book.default_menu()));
                      }});
  for (auto* group : {&container_commands, &item_commands, &showing_commands})
    for (auto& command : (*group)(menus)) commands.push_back(std::move(command));
  for (auto& command : commands)
    if (auto added = bridge.add(std::move(command)); !added) return added;
  return {};
}

}  // namespace corvane::shell
