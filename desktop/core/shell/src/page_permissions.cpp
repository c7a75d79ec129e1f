#include "corvane/shell/page_permissions.hpp"

#include "corvane/last_verdict.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/url.hpp"

namespace corvane::shell {
namespace {

struct Group {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// The default sets of the core groups, deep links, dialogs and the opener;
// the updater contributes nothing.
const std::vector<Group>& granted_groups() {
  static const std::vector<Group> groups = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                  "title"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"message", "open", "save"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
  return groups;
}

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns)
    if (wildcard_match(pattern, label)) return true;
  return false;
}

}  // namespace

PagePermissions PagePermissions::granted() {
  PagePermissions permissions;
  for (const auto& group : granted_groups())
    for (const auto command : group.commands)
      permissions.allowed["plugin:" + std::string(group.name) + "|" + std::string(command)] = {
          CommandGrant{std::nullopt, {"main"}, {}}};
  auto& opener = permissions.global_scopes["opener"];
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    opener.allow.push_back({{"url", pattern}});
  return permissions;
}

std::optional<std::vector<CommandGrant>> PagePermissions::check(std::string_view command, std::string_view window,
                                                                std::string_view webview,
                                                                const CallOrigin& origin) const {
  const auto it = allowed.find(command);
  if (it == allowed.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const auto& grant : it->second) {
    const bool origin_fits = grant.remote_pattern ? !origin.local && wildcard_match(*grant.remote_pattern, origin.url)
                                                  : origin.local;
    if (origin_fits && (any_match(grant.webviews, webview) || any_match(grant.windows, window)))
      kept.push_back(grant);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

const PluginScope* PagePermissions::global_scope(std::string_view group) const {
  const auto it = global_scopes.find(group);
  return it == global_scopes.end() ? nullptr : &it->second;
}

CallOrigin call_origin(const Result<std::string>& url) {
  if (!url) return {false, ""};
  // Asked of the same page's address at every call it makes.
  thread_local LastVerdict last;
  const bool local = last(*url, [](std::string_view text) {
    const auto parsed = parse_url(text);
    return parsed && parsed->scheme == platform::local_scheme && parsed->host == platform::local_host;
  });
  return {local, *url};
}

std::optional<std::string> refusal(const PagePermissions& permissions, const platform::Call& call) {
  if (call.command == platform::channel_data_command) return std::nullopt;
  const std::string label = call.window ? call.window->label() : std::string();
  const CallOrigin origin = call_origin(call.window ? call.window->current_url() : corvane::fail("no window"));
  // Every window holds one web view, labelled as its window.
  if (permissions.check(call.command, label, label, origin)) return std::nullopt;
  if (call.command.starts_with("plugin:") || permissions.own_commands_listed || !origin.local)
    return "Command " + call.command + " not allowed by ACL";
  return std::nullopt;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy with one backtrack point: the last "*" seen.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<void> check_open_url(const PluginScope& scope, const std::string& url, const std::optional<std::string>& with) {
  const std::optional<std::string> program = with && *with != "inAppBrowser" ? with : std::nullopt;
  // The entries of this table name no program, so they match only calls that name none.
  const auto matches = [&](const nlohmann::json& entry) {
    const auto it = entry.find("url");
    return !program && it != entry.end() && it->is_string() && wildcard_match(it->get<std::string>(), url);
  };
  const bool denied = std::ranges::any_of(scope.deny, matches);
  if (denied || !std::ranges::any_of(scope.allow, matches))
    return corvane::fail("Not allowed to open url " + url + (program ? " with " + *program : ""));
  return {};
}

}  // namespace corvane::shell
