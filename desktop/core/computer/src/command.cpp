#include "corvane/computer/command.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "corvane/computer/catalogue.hpp"
#include "corvane/computer/identity.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/host/host.hpp"
#include "corvane/json_text.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;
using Spawn = std::function<void(std::function<void()>)>;

// Runs `work` as blocking work of its own and waits for its value: nothing
// when the work was dropped without running, could not be started, or
// ended with an exception.
template <class T>
std::optional<T> in_blocking_task(const Spawn& spawn, std::function<T()> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  try {
    spawn([promise, work = std::move(work)] {
      try {
        promise->set_value(work());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    promise.reset();  // the task's copy alone keeps it: dropped unrun, it breaks
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

Result<void> check_caller(const CallerPage& caller) {
  if (!caller.url) return fail(page_unknown);
  // The program's own origin only: an "http://localhost" page would be any local server's.
  if (caller.label != "main" || !platform::is_own_front_end(*caller.url)) return fail(page_refused);
  return {};
}

Result<std::string> status_text(ComputerState& state,
                                std::optional<std::vector<AppEntry>> apps = std::nullopt) {
  return json_text(status_json(current_status(state, std::move(apps))));
}

// `allowedApps` as sent: an array of strings, neither trimmed nor made unique.
std::optional<std::vector<std::string>> allowed_apps_of(const json& payload) {
  const auto member = payload.find("allowedApps");
  if (member == payload.end() || !member->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& id : *member) {
    if (!id.is_string()) return std::nullopt;
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

Result<std::string> enable_control(const CommandContext& context, const json& payload) {
  auto& state = context.state;
  if (!state.input_desktop_is_default()) return fail(desktop_not_default);
  if (!state.takeover_ready.load()) return fail(takeover_not_ready);
  if (!state.identity_saved.load()) return fail(identity_not_saved);
  auto allowed = allowed_apps_of(payload);
  if (!allowed) return fail(apps_unreadable);
  if (allowed->empty() || allowed->size() > max_allowed_apps) return fail(apps_count_invalid);
  const auto running = running_apps(context.desktop);
  if (!running) return std::unexpected(running.error());
  for (const auto& id : *allowed)
    if (std::ranges::find(*running, id, &RunningApp::app_id) == running->end())
      return fail(apps_not_running);

  const auto consented = in_blocking_task<bool>(
      context.spawn_blocking,
      [&loop = context.loop, &dialogs = context.dialogs, &desktop = context.desktop,
       apps = retain_running_allowed_apps(*running, *allowed)] {
        return ask_consent(loop, dialogs, desktop, apps);
      });
  if (!consented) return fail(consent_lost);
  if (!*consented) return fail(consent_refused);
  if (auto switched = computer::enable(state, std::move(*allowed)); !switched)
    return std::unexpected(switched.error());
  return status_text(state);
}

// The pair's journal, opened at its first connect and shared by every later one of the run.
Result<SharedJournal> journal_for(ComputerState& state, const std::filesystem::path& dir,
                                  const std::string& account_id, const std::string& device_id) {
  const auto found = state.journals.with(
      [&](std::map<std::string, SharedJournal>& journals) -> Result<SharedJournal> {
        const std::string key = account_id + std::string(1, '\0') + device_id;
        auto entry = journals.find(key);
        if (entry == journals.end()) {
          auto opened = outbox::open(dir, account_id, device_id);
          if (!opened) return std::unexpected(opened.error());
          entry = journals.emplace(key, std::make_shared<Journal>(std::move(*opened))).first;
        }
        return entry->second;
      });
  if (!found) return fail(log_state_unavailable);
  return *found;
}

Result<std::string> connect_relay(const CommandContext& context, const json& payload) {
  auto& state = context.state;
  const auto url_text = required_text_arg(payload, "url");
  if (!url_text) return std::unexpected(url_text.error());
  auto url = transport::relay_url_allowed(*url_text, context.relay.relay_host);
  if (!url) return std::unexpected(url.error());
  const auto account_id = required_text_arg(payload, "accountId");
  if (!account_id) return std::unexpected(account_id.error());
  const auto device_id = required_text_arg(payload, "deviceId");
  if (!device_id) return std::unexpected(device_id.error());
  const auto connect_token = required_text_arg(payload, "connectToken");
  if (!connect_token) return std::unexpected(connect_token.error());

  const auto enabled = state.core.with([](ControlRecord& record) { return record.enabled; });
  if (!enabled) return fail(control_state_unavailable);
  if (!*enabled) return fail(not_enabled);
  const auto generation = disable(state, std::nullopt, DisableMode::disconnect, control_stopped);

  const auto folders =
      state.app_handle.with([](std::optional<AppHandle>& handle) -> const platform::KnownFolders* {
        return handle ? handle->folders : nullptr;
      });
  if (!folders || !*folders) return fail(handle_unavailable);
  const auto dir = log_dir(**folders);
  if (!dir) return std::unexpected(dir.error());
  auto journal = journal_for(state, *dir, *account_id, *device_id);
  if (!journal) return std::unexpected(journal.error());
  if (auto started = transport::start_connection(state, context.relay,
                                                 {.url = std::move(*url),
                                                  .connect_token = *connect_token,
                                                  .account_id = *account_id,
                                                  .device_id = *device_id},
                                                 std::move(*journal), generation);
      !started)
    return std::unexpected(started.error());
  // Connected comes later, with the relay's confirmation and its state event.
  return status_text(state);
}

Result<std::string> list_running_apps(const CommandContext& context) {
  auto listed = in_blocking_task<Result<std::vector<AppEntry>>>(
      context.spawn_blocking, [&desktop = context.desktop] { return native::list_apps(desktop); });
  if (!listed) return fail(catalogue_lost);
  if (!*listed) return std::unexpected(listed->error());
  return status_text(context.state, std::move(**listed));
}

}  // namespace

std::vector<RunningApp> retain_running_allowed_apps(const std::vector<RunningApp>& running,
                                                    const std::vector<std::string>& allowed) {
  std::vector<RunningApp> kept;
  for (const auto& app : running)
    if (std::ranges::find(allowed, app.app_id) != allowed.end()) kept.push_back(app);
  return kept;
}

Result<std::string> computer_control(const CommandContext& context, const CallerPage& caller,
                                     const json& payload) {
  if (auto allowed = check_caller(caller); !allowed) return std::unexpected(allowed.error());
  const auto operation = required_text_arg(payload, "operation");
  if (!operation) return std::unexpected(operation.error());
  const std::string& name = *operation;
  if (name == "status" || name == "request_permissions" || name == "open_permission_settings")
    return status_text(context.state);
  if (name == "enable") return enable_control(context, payload);
  if (name == "disable" || name == "disconnect") {
    disable(context.state, std::nullopt,
            name == "disable" ? DisableMode::disable : DisableMode::disconnect, control_stopped);
    return status_text(context.state);
  }
  if (name == "connect") return connect_relay(context, payload);
  if (name == "list_apps") return list_running_apps(context);
  return fail(unsupported_operation);
}

Result<void> add_computer_commands(host::Host& app, RelaySource relay_source) {
  auto state = app.states.find<ComputerState>();
  if (!state) return fail("ComputerState is not managed");
  return app.add_command(
      {command_name,
       {{"payload", platform::ArgKind::any}},
       [&app, state, relay_source](const platform::Invocation& call, platform::Reply reply) {
         // The window's address belongs to the UI thread: read it here.
         CallerPage caller = platform::caller_page(call);
         // Set-up makes the relay's environment before any page can call.
         auto relay = relay_source();
         if (!app.desktop || !relay) return reply.reject(handle_unavailable);
         app.spawn_blocking([state, &desktop = *app.desktop, relay = std::move(relay),
                             spawn = app.spawn_blocking, caller = std::move(caller),
                             payload = call.args.at("payload"), reply = std::move(reply)] {
           const CommandContext context{
               *state, desktop.computer, desktop.dialogs, desktop.loop, spawn, *relay};
           auto answer = computer_control(context, caller, payload);
           if (!answer) return reply.reject(std::move(answer.error().text));
           reply.resolve(nlohmann::ordered_json(std::move(*answer)));
         });
       }},
      handle_unavailable);
}

}  // namespace corvane::computer
