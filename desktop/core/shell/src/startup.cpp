#include "corvane/shell/startup.hpp"

#include <pthread.h>

#include "corvane/auth/states.hpp"
#include "corvane/computer/computer_state.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/fabrisk/runtime.hpp"
#include "corvane/printer3d/state.hpp"
#include "corvane/printer_lan/state.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/own_commands.hpp"
#include "corvane/shell/z85.hpp"
#include "corvane/update/bundle_activation.hpp"
#include "corvane/update/bundle_assets.hpp"
#include "corvane/url.hpp"

namespace corvane::shell {
namespace {

constexpr std::size_t context_stack = 8 * 1024 * 1024;

Result<GeneratedContext> build_on_context_thread(const StartupSeams& seams) {
  struct Job {
    const StartupSeams& seams;
    std::optional<GeneratedContext> context;
  } job{seams, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto& job = *static_cast<Job*>(data);
        try {
          job.context = job.seams.build_context
                            ? job.seams.build_context()
                            : generated_context(std::make_unique<EmbeddedAssets>());
        } catch (...) {
          job.context.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) Application::fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) return corvane::fail("failed to build the generated application context");
  return std::move(*job.context);
}

}  // namespace

void DeepLinkPlugin::handle_arguments(const std::vector<std::string>& args) {
  if (args.size() != 2) return;
  const auto url = parse_url(args[1]);
  if (!url || std::ranges::find(schemes_, url->scheme) == schemes_.end()) return;
  current_ = args[1];
  announce(nlohmann::json::array({args[1]}));
}

void DeepLinkPlugin::announce(const nlohmann::json& payload) const {
  for (const auto& listener : listeners_) listener(payload);
}

std::unique_ptr<Application> assemble() {
  auto app = std::make_unique<Application>();
  // Without a key no page could ever be told apart from a foreign one.
  auto key = new_invoke_key();
  if (!key) Application::fatal(key.error().text);
  app->invoke_key = std::move(*key);
  // The table arrives with the context; until then nothing passes.
  app->bridge = std::make_unique<platform::Bridge>(
      app->invoke_key,
      [self = app.get()](const platform::Call& call) -> std::optional<std::string> {
        if (!self->context) return "Command " + call.command + " not allowed by ACL";
        return refusal(self->context->permissions, call);
      });
  for (const char* plugin : {"single-instance", "deep-link", "dialog", "opener"})
    app->registrations.push_back(std::string("plugin:") + plugin);
  app->registrations.push_back("window-event-handler");
  app->manage(std::make_shared<fabrisk::Runtime>());
  app->manage(std::make_shared<auth::AccountRequests>());
  app->manage(std::make_shared<auth::AuthState>());
  app->manage(std::make_shared<computer::ComputerState>());
  app->manage(std::make_shared<printer3d::PrinterState>());
  app->manage(std::make_shared<printer_lan::PrinterLanState>());
  app->manage(std::make_shared<delivery::LocalCopyIndex>());
  app->manage(std::make_shared<delivery::SavedDownloads>());
  app->manage(std::make_shared<delivery::KnowledgeDownloads>());
  if (auto added = add_own_commands(*app); !added) Application::fatal(added.error().text);
  app->registrations.push_back("command-handler");
  app->registrations.push_back("setup-hook");
  app->registrations.push_back("plugin:updater");
  return app;
}

void launch(Application& app, Framework& framework, const StartupSeams& seams) {
  auto context = build_on_context_thread(seams);
  if (!context) Application::fatal(context.error().text);
  for (auto& window : context->config.windows)
    if (window.label == "main") window.create = false;
  // The active bundle is looked for once, at set-up, when the desktop exists.
  context->assets = std::make_unique<update::BundleAssets>(
      std::move(context->assets), [&app]() -> std::optional<update::BundleAssets::Bundle> {
        const auto bundles = app.states.find<update::h5_bundle::BundleUpdates>();
        if (!bundles || !app.desktop) return std::nullopt;
        return update::h5_bundle::load_active_bundle(app.desktop->folders, *bundles);
      });
  app.deep_links.set_schemes(deep_link_schemes(context->config));
  app.program = {.identifier = context->config.identifier, .version = context->config.version};
  app.context = std::move(*context);
  if (auto built = framework.build(app); !built)
    Application::fatal("Pelicorn 启动失败: " + built.error().text);
  framework.run(app);
}

void on_second_instance(Application& app, const std::vector<std::string>& args,
                        const std::string&) {
  app.deep_links.handle_arguments(args);
  const auto main = app.windows ? app.windows->find("main") : nullptr;
  if (!main) return;
  // Each step is tried even when the one before failed.
  (void)main->unminimize();
  (void)main->show();
  (void)main->focus();
}

}  // namespace corvane::shell
