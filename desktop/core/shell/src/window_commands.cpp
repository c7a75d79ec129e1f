#include "corvane/shell/window_commands.hpp"

#include "corvane/shell/unavailable_command.hpp"

namespace corvane::shell {
namespace {

using platform::ArgKind;
using platform::Invocation;
using platform::Reply;
using platform::WindowState;
using Json = nlohmann::ordered_json;
using WindowsSource = std::function<platform::Windows*()>;

Json position(std::int32_t x, std::int32_t y) {
  return {{"x", x}, {"y", y}};
}
Json size(std::uint32_t width, std::uint32_t height) {
  return {{"width", width}, {"height", height}};
}

Json monitor_value(const std::optional<platform::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", nullptr},
          {"position", position(monitor->x, monitor->y)},
          {"size", size(monitor->width, monitor->height)},
          {"scaleFactor", monitor->scale}};
}

// The window the call names, or the calling one.
std::shared_ptr<platform::WebView> target_window(const Invocation& call,
                                                 platform::Windows* windows) {
  const auto label = call.args.find("label");
  if (label == call.args.end() || !label->is_string()) return call.window;
  return windows ? windows->find(label->get<std::string>()) : nullptr;
}

std::string label_asked(const Invocation& call) {
  const auto label = call.args.find("label");
  return label != call.args.end() && label->is_string() ? label->get<std::string>()
                                                        : (call.window ? call.window->label() : "");
}

// A command that answers from the window's state.
platform::Command state_command(const std::string& name, WindowsSource windows,
                                std::function<Json(const WindowState&)> answer) {
  return {"plugin:window|" + name,
          {{"label", ArgKind::string, false}},
          [windows = std::move(windows), answer = std::move(answer)](const Invocation& call,
                                                                     Reply reply) {
            const auto window = target_window(call, windows());
            if (!window) return reply.reject("window not found: " + label_asked(call));
            const auto state = window->window_state();
            if (!state) return reply.reject(state.error().text);
            reply.resolve(answer(*state));
          }};
}

platform::Command windows_command(
    const std::string& name, std::vector<platform::ArgSpec> args, WindowsSource windows,
    std::function<Result<Json>(const Invocation&, platform::Windows&)> answer) {
  return {name, std::move(args),
          [windows = std::move(windows), answer = std::move(answer)](const Invocation& call,
                                                                     Reply reply) {
            platform::Windows* all = windows();
            if (!all) return reply.reject("the windows are not available yet");
            auto value = answer(call, *all);
            if (!value) return reply.reject(std::move(value.error().text));
            reply.resolve(std::move(*value));
          }};
}

std::vector<platform::Command> window_state_commands(const WindowsSource& windows) {
  const std::vector<std::pair<std::string, std::function<Json(const WindowState&)>>> answers = {
      {"inner_position", [](const WindowState& s) { return position(s.inner_x, s.inner_y); }},
      {"inner_size", [](const WindowState& s) { return size(s.inner_width, s.inner_height); }},
      {"outer_position", [](const WindowState& s) { return position(s.outer_x, s.outer_y); }},
      {"outer_size", [](const WindowState& s) { return size(s.outer_width, s.outer_height); }},
      {"scale_factor", [](const WindowState& s) { return Json(s.scale); }},
      {"title", [](const WindowState& s) { return Json(s.title); }},
      {"theme", [](const WindowState& s) { return Json(s.dark ? "dark" : "light"); }},
      {"is_always_on_top", [](const WindowState& s) { return Json(s.always_on_top); }},
      {"is_closable", [](const WindowState& s) { return Json(s.closable); }},
      {"is_decorated", [](const WindowState& s) { return Json(s.decorated); }},
      {"is_enabled", [](const WindowState& s) { return Json(s.enabled); }},
      {"is_focused", [](const WindowState& s) { return Json(s.focused); }},
      {"is_fullscreen", [](const WindowState& s) { return Json(s.fullscreen); }},
      {"is_maximizable", [](const WindowState& s) { return Json(s.maximizable); }},
      {"is_maximized", [](const WindowState& s) { return Json(s.maximized); }},
      {"is_minimizable", [](const WindowState& s) { return Json(s.minimizable); }},
      {"is_minimized", [](const WindowState& s) { return Json(s.minimized); }},
      {"is_resizable", [](const WindowState& s) { return Json(s.resizable); }},
      {"is_visible", [](const WindowState& s) { return Json(s.visible); }},
  };
  std::vector<platform::Command> commands;
  for (const auto& [name, answer] : answers)
    commands.push_back(state_command(name, windows, answer));
  return commands;
}

std::vector<platform::Command> display_commands(const WindowsSource& windows) {
  std::vector<platform::Command> commands;
  commands.push_back(
      windows_command("plugin:window|current_monitor", {{"label", ArgKind::string, false}}, windows,
                      [](const Invocation& call, platform::Windows& all) -> Result<Json> {
                        const auto window = target_window(call, &all);
                        if (!window) return corvane::fail("window not found: " + label_asked(call));
                        return monitor_value(window->current_monitor());
                      }));
  commands.push_back(windows_command("plugin:window|primary_monitor", {}, windows,
                                     [](const Invocation&, platform::Windows& all) -> Result<Json> {
                                       return monitor_value(all.primary_monitor());
                                     }));
  commands.push_back(windows_command("plugin:window|available_monitors", {}, windows,
                                     [](const Invocation&, platform::Windows& all) -> Result<Json> {
                                       Json list = Json::array();
                                       for (const auto& monitor : all.monitors())
                                         list.push_back(monitor_value(monitor));
                                       return list;
                                     }));
  commands.push_back(windows_command(
      "plugin:window|monitor_from_point", {{"x", ArgKind::number}, {"y", ArgKind::number}}, windows,
      [](const Invocation& call, platform::Windows& all) -> Result<Json> {
        const double x = call.args["x"].get<double>(), y = call.args["y"].get<double>();
        for (const auto& monitor : all.monitors())
          if (x >= monitor.x && y >= monitor.y && x < double(monitor.x) + monitor.width &&
              y < double(monitor.y) + monitor.height)
            return monitor_value(monitor);
        return Json(nullptr);
      }));
  commands.push_back(windows_command("plugin:window|cursor_position", {}, windows,
                                     [](const Invocation&, platform::Windows& all) -> Result<Json> {
                                       const auto at = all.cursor_position();
                                       if (!at)
                                         return corvane::fail(
                                             "the pointer's position is not known");
                                       return position(at->first, at->second);
                                     }));
  commands.push_back(windows_command("plugin:window|get_all_windows", {}, windows,
                                     [](const Invocation&, platform::Windows& all) -> Result<Json> {
                                       Json labels = Json::array();
                                       for (const auto& window : all.all())
                                         labels.push_back(window->label());
                                       return labels;
                                     }));
  commands.push_back(
      windows_command("plugin:window|internal_toggle_maximize", {{"label", ArgKind::string, false}},
                      windows, [](const Invocation& call, platform::Windows& all) -> Result<Json> {
                        const auto window = target_window(call, &all);
                        if (!window) return corvane::fail("window not found: " + label_asked(call));
                        if (auto done = window->toggle_maximize(); !done)
                          return std::unexpected(done.error());
                        return Json(nullptr);
                      }));
  return commands;
}

// Every window holds one web view that fills it and shares its label.
std::vector<platform::Command> webview_commands(const WindowsSource& windows) {
  std::vector<platform::Command> commands;
  commands.push_back(windows_command(
      "plugin:webview|get_all_webviews", {}, windows,
      [](const Invocation&, platform::Windows& all) -> Result<Json> {
        Json list = Json::array();
        for (const auto& window : all.all())
          list.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
        return list;
      }));
  commands.push_back({"plugin:webview|webview_position",
                      {{"label", ArgKind::string, false}},
                      [](const Invocation&, Reply reply) { reply.resolve(position(0, 0)); }});
  commands.push_back(state_command("inner_size", windows, [](const WindowState& s) {
    return size(s.inner_width, s.inner_height);
  }));
  commands.back().name = "plugin:webview|webview_size";
  commands.push_back(
      {"plugin:webview|internal_toggle_devtools", {}, [](const Invocation&, Reply reply) {
         reply.reject("the developer tools are not part of this build");
       }});
  return commands;
}

}  // namespace

Result<void> add_window_commands(platform::Bridge& bridge,
                                 std::function<platform::Windows*()> windows) {
  auto commands = window_state_commands(windows);
  for (auto& command : display_commands(windows)) commands.push_back(std::move(command));
  for (const char* name : {"activity_name", "scene_identifier"})
    commands.push_back(unavailable_command("window", name));
  for (auto& command : webview_commands(windows)) commands.push_back(std::move(command));
  for (auto& command : commands)
    if (auto added = bridge.add(std::move(command)); !added) return added;
  return {};
}

}  // namespace corvane::shell
