#include "corvane/fabrisk/commands.hpp"

#include "corvane/fabrisk/account.hpp"
#include "corvane/fabrisk/main_page.hpp"
#include "corvane/fabrisk/service.hpp"
#include "corvane/fabrisk/session.hpp"

namespace corvane::fabrisk {
namespace {

using platform::Answer;
using platform::Invocation;
using platform::Reply;

// Runs `work` as a blocking task that finishes `reply`; `interrupted` when
// it cannot be handed over or ends by throwing.
void run_blocking(host::Host& app, const Reply& reply, const char* interrupted,
                  std::function<Result<Answer>()> work) {
  try {
    app.spawn_blocking([reply, interrupted, work = std::move(work)] {
      Result<Answer> outcome = corvane::fail(interrupted);
      try {
        outcome = work();
      } catch (...) {
        outcome = corvane::fail(interrupted);
      }
      reply.finish(std::move(outcome));
    });
  } catch (...) {
    reply.reject(interrupted);
  }
}

// The guard and the managed state every command body starts with.
std::shared_ptr<Runtime> admitted(host::Host& app, const Invocation& call, const Reply& reply) {
  if (auto refused = require_main_page(*call.window)) {
    reply.reject(std::move(*refused));
    return nullptr;
  }
  auto runtime = app.states.find<Runtime>();
  if (!runtime) reply.reject(state_unavailable);
  return runtime;
}

void fabrisk_runtime_available(host::Host& app, const Invocation& call, Reply reply) {
  if (auto refused = require_main_page(*call.window)) return reply.reject(std::move(*refused));
  const auto dir = app.resource_dir ? app.resource_dir() : corvane::fail("no resource folder");
  reply.resolve(dir && service_exe_path_exists(*dir));
}

void fabrisk_runtime_start(host::Host& app, const Invocation& call, Reply reply) {
  const auto runtime = admitted(app, call, reply);
  if (!runtime) return;
  if (!runtime->auth_ready->load()) return reply.reject(auth_not_ready);
  const auto dir = app.resource_dir ? app.resource_dir() : corvane::fail("no resource folder");
  if (!dir) return reply.reject(install_dir_unknown);
  const auto given = call.args.find("account");
  const std::string account =
      given != call.args.end() && given->is_string() ? given->get<std::string>() : "";
  if (!is_archive_account(account)) return reply.reject(account_invalid);
  const auto generation = bind_account(*runtime->session, account);
  if (!generation) return reply.reject(generation.error().text);
  if (!app.desktop) return reply.reject(start_interrupted);
  run_blocking(app, reply, start_interrupted,
               [&processes = app.desktop->processes, install = *dir, account,
                service = runtime->service, session = runtime->session, generation = *generation,
                limits = app.settings.workbench_limits]() -> Result<Answer> {
                 auto launched = launch_service(processes, install, account, *service, *session,
                                                generation, limits);
                 if (!launched) return std::unexpected(launched.error());
                 return launched->json();
               });
}

void fabrisk_runtime_alive(host::Host& app, const Invocation& call, Reply reply) {
  const auto runtime = admitted(app, call, reply);
  if (!runtime) return;
  run_blocking(
      app, reply, alive_unknown,
      [service = runtime->service, session = runtime->session,
       account = call.args["account"].get<std::string>(),
       generation = call.args["generation"].get<std::string>()]() -> Result<Answer> {
        return nlohmann::ordered_json(check_alive(*service, *session, account, generation));
      });
}

void fabrisk_runtime_stop(host::Host& app, const Invocation& call, Reply reply) {
  const auto runtime = admitted(app, call, reply);
  if (!runtime) return;
  const auto generation = bind_account(*runtime->session, std::nullopt);
  if (!generation) return reply.reject(generation.error().text);
  run_blocking(app, reply, stop_interrupted,
               [service = runtime->service, session = runtime->session, generation = *generation,
                limits = app.settings.workbench_limits]() -> Result<Answer> {
                 if (auto stopped = stop_if_current(*service, *session, generation, limits);
                     !stopped)
                   return std::unexpected(stopped.error());
                 return nlohmann::ordered_json(nullptr);
               });
}

using Body = void (*)(host::Host&, const Invocation&, Reply);

}  // namespace

Result<void> add_workbench_commands(host::Host& app) {
  using platform::ArgKind;
  const std::vector<std::tuple<const char*, std::vector<platform::ArgSpec>, Body, const char*>>
      commands = {
          {"fabrisk_runtime_available", {}, fabrisk_runtime_available, install_dir_unknown},
          {"fabrisk_runtime_start",
           {{"account", ArgKind::string, false}},
           fabrisk_runtime_start,
           start_interrupted},
          {"fabrisk_runtime_alive",
           {{"account", ArgKind::string}, {"generation", ArgKind::string}},
           fabrisk_runtime_alive,
           alive_unknown},
          {"fabrisk_runtime_stop", {}, fabrisk_runtime_stop, stop_interrupted},
      };
  for (const auto& [name, args, body, interrupted] : commands) {
    if (auto added = app.add_command({name, args,
                                      [&app, body](const Invocation& call, Reply reply) {
                                        body(app, call, std::move(reply));
                                      }},
                                     interrupted);
        !added)
      return added;
  }
  return {};
}

}  // namespace corvane::fabrisk
