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
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"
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

// What start-up assembles and hands to the framework: the host the
// subsystems reach the program through, and what only the shell uses.
struct Application : host::Host {
  std::string invoke_key;
  DeepLinkPlugin deep_links;
  std::function<Result<void>(Application&)> setup_hook;
  std::optional<GeneratedContext> context;
  platform::Windows* windows = nullptr;  // set by the framework when it is built
  // Computer control's overlay and take-over guard: made by set-up, kept for the run.
  std::shared_ptr<computer::OverlayContext> computer_overlay;
  // What a relay connection takes of the application (relay host, network,
  // threads, the desktop and the worker's session on it): made by set-up.
  std::shared_ptr<const computer::transport::RelayEnvironment> computer_relay;
  // True while the quit confirmation is open or on its way to the screen.
  std::atomic<bool> quit_dialog_open{false};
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
