#pragma once
// Start-up of the program, from the process's start to its running loop, in
// its fixed order: invoke key, the plugins single instance, deep links,
// dialogs and opener, the window-event handler, the nine managed states, the
// command handler, the set-up hook, the updater; then the generated context
// on a thread of its own with an 8 MiB stack, the main window marked as not
// created by the framework, the asset provider put in front of the embedded
// front end, the application built and its loop run.
//
// Fatal failures write one line to standard error and end the process with
// status 101 (no dialog): the context not built, the application not built
// ("Pelicorn 启动失败: <description>"), a managed state registered twice.
// Runs on the main thread; the set-up hook and `on_second_instance` run on
// the loop's thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/fabrisk/runtime.hpp"
#include "corvane/http_client.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/managed_states.hpp"
#include "corvane/platform/web_view.hpp"
#include "corvane/shell/configuration.hpp"

namespace corvane::computer {
struct OverlayContext;
namespace transport {
struct RelayEnvironment;
}  // namespace transport
}  // namespace corvane::computer

namespace corvane::shell {

// The deep-link plugin: the configured schemes, the current link and the
// listeners of newly opened links.
class DeepLinkPlugin {
 public:
  // Gets the opened-URL event's payload: a JSON array of the addresses.
  using Listener = std::function<void(const nlohmann::json& payload)>;
  void set_schemes(std::vector<std::string> schemes) { schemes_ = std::move(schemes); }
  void listen(Listener listener) { listeners_.push_back(std::move(listener)); }
  // A later start's arguments: exactly one after the program path, an
  // address of a configured scheme, becomes the current link and is announced.
  void handle_arguments(const std::vector<std::string>& args);
  // Raises the opened-URL event with `payload`.
  void announce(const nlohmann::json& payload) const;
  const std::optional<std::string>& current() const { return current_; }

 private:
  std::vector<std::string> schemes_;
  std::vector<Listener> listeners_;
  std::optional<std::string> current_;
};

// The folder that holds the running executable, and the executable itself.
Result<std::filesystem::path> executable_dir();
Result<std::filesystem::path> executable_path();

// Starts a detached thread with a 2 MiB stack, named `name` as far as the
// system allows (15 bytes); fails with the system's description.
Result<void> start_detached_thread(const std::string& name, std::function<void()> body);

// What start-up assembles and hands to the framework.
struct Application {
  std::string invoke_key;
  std::vector<std::string>
      registrations;  // in order: "plugin:single-instance", "state:AuthState", ...
  platform::ManagedStates states;
  DeepLinkPlugin deep_links;
  std::unique_ptr<platform::Bridge> bridge;
  std::function<Result<void>(Application&)> setup_hook;
  std::optional<GeneratedContext> context;
  platform::Windows* windows = nullptr;  // set by the framework when it is built
  platform::Desktop* desktop = nullptr;  // likewise: every facility, `windows` among them
  // The folder of the files shipped beside the program: the executable's own.
  std::function<Result<std::filesystem::path>()> resource_dir = executable_dir;
  std::function<Result<std::filesystem::path>()> program_path = executable_path;
  // Work that may block (files, processes), off the UI thread; nobody waits for it.
  std::function<void(std::function<void()>)> spawn_blocking = [](std::function<void()> work) {
    std::thread(std::move(work)).detach();
  };
  std::function<Result<void>(const std::string& name, std::function<void()> body)> start_thread =
      start_detached_thread;
  // The host of the computer-control relay, through which the user's device
  // is reached (a setting of the build).
  std::string relay_host = "relay.harrowin.com";
  // The account services (settings of the build; https origins without a
  // trailing "/"): the OpenID Connect sign-in service; the token service,
  // which also serves the model endpoint; the model hub's base, ending in
  // "/prod-api"; the prefix of the model service's API keys; the program's
  // public client id at the sign-in service, and how long the sign-in
  // window's page may take to load.
  std::string sign_in_service_url = "https://id.harrowin.com";
  std::string token_service_url = "https://api.harrowin.com";
  std::string model_hub_url = "https://hub.harrowin.com/prod-api";
  std::string model_key_prefix = "sk-";
  std::string sign_in_client_id = "pelicorndesktop2024ab";
  std::chrono::milliseconds sign_in_page_timeout{30'000};
  // How long the workbench service gets to announce itself and to end.
  fabrisk::Limits workbench_limits{};
  // How connections to outside services are made; tests route them to
  // loopback peers.
  http::NetworkSeam network{};
  // Where an address that came back through the deep-link scheme goes (sign-in).
  std::function<void(const std::string& url)> sign_in_callback = [](const std::string&) {};
  // Computer control's overlay and take-over guard: made by set-up, kept for the run.
  std::shared_ptr<computer::OverlayContext> computer_overlay;
  // What a relay connection takes of the application (relay host, network,
  // threads, the desktop and the worker's session on it): made by set-up.
  std::shared_ptr<const computer::transport::RelayEnvironment> computer_relay;
  // True while the quit confirmation is open or on its way to the screen.
  std::atomic<bool> quit_dialog_open{false};

  // Registers a managed state; a second one of a type is fatal, naming it.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    if (auto added = states.manage(std::move(value)); !added) fatal(added.error().text);
    registrations.push_back("state:" + std::string(T::state_name));
  }
  [[noreturn]] static void fatal(const std::string& text);
};

// The desktop framework under the program: it builds the application (the
// plugins' own set-up, among them the single-instance check, which may end
// a later copy with status 0), creates the windows marked for creation,
// runs the set-up hook when the loop starts and runs the loop.
class Framework {
 public:
  virtual ~Framework() = default;
  virtual Result<void> build(Application& app) = 0;
  virtual void run(Application& app) = 0;
};

struct StartupSeams {
  // Builds the context on its thread; the default is `generated_context` over the embedded front
  // end.
  std::function<GeneratedContext()> build_context;
};

// Steps 1 to 8: the builder with everything registered, in order.
std::unique_ptr<Application> assemble();
// Steps 9 to 12; returns when the loop ends (normally never).
void launch(Application& app, Framework& framework, const StartupSeams& seams = {});

// A later start's command line reached the running copy.
void on_second_instance(Application& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace corvane::shell
