#include "corvane/shell/app_commands.hpp"

#include <map>
#include <mutex>

namespace corvane::shell {
namespace {

using platform::ArgKind;
using platform::Invocation;
using platform::Reply;
using Json = nlohmann::ordered_json;

// Listeners the pages registered, by id; ids are never reused in a run.
class Listeners {
 public:
  std::uint64_t add(std::string event, std::string window, std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    listeners_[++last_] = {std::move(event), std::move(window), handler};
    return last_;
  }
  void remove(const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = listeners_.find(id);
    if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
  }

 private:
  struct Listener {
    std::string event, window;
    std::uint64_t handler;
  };
  std::mutex mutex_;
  std::uint64_t last_ = 0;
  std::map<std::uint64_t, Listener> listeners_;
};

platform::Command constant(const std::string& name, Json value) {
  return {name, {}, [value = std::move(value)](const Invocation&, Reply reply) {
            reply.resolve(value);
          }};
}

platform::Command registering(const std::string& name, const char* handler_key,
                              std::shared_ptr<Listeners> listeners) {
  return {
      name,
      {{"event", ArgKind::string}, {handler_key, ArgKind::unsigned_number}},
      [listeners = std::move(listeners), handler_key](const Invocation& call, Reply reply) {
        reply.resolve(listeners->add(call.args["event"], call.window ? call.window->label() : "",
                                     call.args[handler_key].get<std::uint64_t>()));
      }};
}

platform::Command unregistering(const std::string& name, const char* id_key,
                                std::shared_ptr<Listeners> listeners) {
  return {name,
          {{"event", ArgKind::string}, {id_key, ArgKind::unsigned_number}},
          [listeners = std::move(listeners), id_key](const Invocation& call, Reply reply) {
            listeners->remove(call.args["event"], call.args[id_key].get<std::uint64_t>());
            reply.resolve(nullptr);
          }};
}

std::vector<platform::Command> event_commands(Application& app) {
  auto listeners = std::make_shared<Listeners>();
  std::vector<platform::Command> commands;
  commands.push_back(registering("plugin:event|listen", "handler", listeners));
  commands.push_back(unregistering("plugin:event|unlisten", "eventId", listeners));
  commands.push_back({"plugin:event|emit",
                      {{"event", ArgKind::string}, {"payload", ArgKind::any, false}},
                      [&app](const Invocation& call, Reply reply) {
                        if (!app.windows) return reply.reject("the windows are not available yet");
                        app.windows->emit_all(call.args["event"],
                                              call.args.value("payload", nlohmann::json()));
                        reply.resolve(nullptr);
                      }});
  commands.push_back(
      {"plugin:event|emit_to",
       {{"target", ArgKind::any}, {"event", ArgKind::string}, {"payload", ArgKind::any, false}},
       [&app](const Invocation& call, Reply reply) {
         const auto& target = call.args["target"];
         const std::string label =
             target.is_string() ? target.get<std::string>()
             : target.is_object() && target.contains("label") && target["label"].is_string()
                 ? target["label"].get<std::string>()
                 : std::string();
         if (!app.windows || !app.windows->emit_to(label, call.args["event"],
                                                   call.args.value("payload", nlohmann::json())))
           return reply.reject("window not found: " + label);
         reply.resolve(nullptr);
       }});
  commands.push_back(registering("plugin:app|register_listener", "handler", listeners));
  commands.push_back(unregistering("plugin:app|remove_listener", "id", listeners));
  return commands;
}

}  // namespace

Result<void> add_app_commands(Application& app, std::string framework_version) {
  const auto& config = app.context->config;
  std::vector<platform::Command> commands = event_commands(app);
  commands.push_back(constant("plugin:app|version", config.version));
  commands.push_back(constant("plugin:app|name", config.product_name));
  commands.push_back(constant("plugin:app|identifier", config.identifier));
  commands.push_back(constant("plugin:app|framework_version", std::move(framework_version)));
  commands.push_back(constant("plugin:app|bundle_type", nullptr));
  commands.push_back(constant("plugin:app|supports_multiple_windows", true));
  commands.push_back({"plugin:deep-link|get_current", {}, [&app](const Invocation&, Reply reply) {
                        const auto& current = app.deep_links.current();
                        reply.resolve(current ? Json::array({*current}) : Json());
                      }});
  for (const char* name : {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                           "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                           "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"})
    commands.push_back({std::string("plugin:tray|") + name, {}, [](const Invocation&, Reply reply) {
                          reply.reject(tray_unavailable);
                        }});
  for (auto& command : commands)
    if (auto added = app.bridge->add(std::move(command)); !added) return added;
  return {};
}

}  // namespace corvane::shell
