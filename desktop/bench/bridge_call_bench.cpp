// Calls of a constant command in a row, page to shell and back: through the
// program's command bridge ("ours": the program's own page in WebWindows,
// the bridge's script world, the key and the caller's page checked), and
// through a bare WebKitGTK web view whose page posts to a reply-capable
// script message handler that replies at once ("reference"). A third, bare
// too ("two_worlds"), keeps the handler in a script world of its own that
// the page reaches the way the program's bridge does, by events on a node
// the two worlds share, with nothing else of the bridge: what the two
// worlds cost by themselves. The windows are shown on the same private X
// server in the same run, their runs taken in turn. A call's time is the
// interval between two calls reaching the shell's handler: the answer's way
// back to the page and the next call's way in. Each run is 2,000 calls;
// p50, p99 and max are over every call of every run.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/bridge.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace {

using namespace corvane;
using namespace corvane::platform;
using Clock = std::chrono::steady_clock;

constexpr int calls_per_run = 2000;
constexpr const char* constant_answer = R"({"name":"corvane","version":"1.0.0"})";

// The loop, until `quit` or a minute at most (a guard against a hang).
bool run_loop() {
  bool timed_out = false;
  const guint guard = g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  gtk_main();
  if (!timed_out) g_source_remove(guard);
  return !timed_out;
}

// The times at which calls reached the shell, and the run's end.
struct Arrivals {
  std::vector<Clock::time_point> at;
  void reset() {
    at.clear();
    at.reserve(calls_per_run);
  }
  void arrived() {
    at.push_back(Clock::now());
    if (at.size() == std::size_t(calls_per_run)) gtk_main_quit();
  }
};

// `call` is the page's expression for one call that settles when answered.
std::string page_of(const std::string& call) {
  return "<!doctype html><html><body><script>"
         "window.runCalls = async (n) => { for (let i = 0; i < n; ++i) await " +
         call + "; };</script></body></html>";
}

class OnePage final : public Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(const std::string& path) const override {
    if (path != "/index.html") return std::nullopt;
    const std::string page = page_of("window.__CORVANE__.invoke('plugin:app|version')");
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
};

struct Ours {
  std::unique_ptr<linux_desktop::GtkApp>& app;
  Arrivals arrivals;
  OnePage assets;
  Bridge bridge{"bench-key", [](const Call& call) -> std::optional<std::string> {
                  const auto url = call.window->current_url();
                  if (url && is_own_front_end(*url)) return std::nullopt;
                  return "Command " + call.command + " not allowed by ACL";
                }};
  std::unique_ptr<linux_desktop::WebWindows> windows;
  std::shared_ptr<WebView> window;
  bool loaded = false;

  explicit Ours(std::unique_ptr<linux_desktop::GtkApp>& gtk) : app(gtk) {
    (void)bridge.add({"plugin:app|version", {}, [this](const Invocation&, Reply reply) {
                        static const auto answer = nlohmann::ordered_json::parse(constant_answer);
                        arrivals.arrived();
                        reply.resolve(answer);
                      }});
    windows = std::make_unique<linux_desktop::WebWindows>(*app, assets, bridge);
    WindowConfig config;
    config.label = "main";
    config.url = std::string(local_origin) + "/index.html";
    config.width = 400;
    config.height = 300;
    auto made = windows->create(config);
    if (!made) return;
    window = *made;
    WebViewHandlers handlers;
    handlers.loaded = [this](const std::string&, std::optional<int>) {
      loaded = true;
      gtk_main_quit();
    };
    window->set_handlers(handlers);
    loaded = run_loop() && loaded;
  }
  bool run() {
    arrivals.reset();
    (void)window->evaluate_script("runCalls(" + std::to_string(calls_per_run) + ")");
    return run_loop();
  }
};

// The handler's own world and the page's way there. The page offers its
// node on the document at start and again when the world says it is ready,
// whichever script runs first; the world takes the first offer. The calls
// of a run go one at a time, so one waiting call is all the page keeps.
constexpr const char* bare_world = "bare-world";
constexpr const char* bare_world_script = R"JS((function () {
  const handler = window.webkit.messageHandlers.bare;
  document.addEventListener("bare:wire", (offer) => {
    const wire = offer.relatedTarget;
    const answer = new CustomEvent("bare:answer");
    wire.addEventListener("bare:call", (call) => {
      handler.postMessage(call.detail).then((text) => {
        answer.initCustomEvent("bare:answer", false, false, text);
        wire.dispatchEvent(answer);
      });
    });
  }, { once: true });
  document.dispatchEvent(new CustomEvent("bare:ready"));
})();)JS";
constexpr const char* bare_page_script = R"JS((function () {
  const wire = document.createElement("span");
  const call = new CustomEvent("bare:call");
  let waiting = null;
  wire.addEventListener("bare:answer", (answer) => waiting(answer.detail));
  window.callBare = (text) => new Promise((resolve) => {
    waiting = resolve;
    call.initCustomEvent("bare:call", false, false, text);
    wire.dispatchEvent(call);
  });
  const offer = () => document.dispatchEvent(new FocusEvent("bare:wire", { relatedTarget: wire }));
  document.addEventListener("bare:ready", offer);
  offer();
})();)JS";

// A script for the top frame at document start, in `world` (the page's own when null).
void add_start_script(WebKitUserContentManager* content, const char* source, const char* world) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, frames, when, world, nullptr, nullptr)
            : webkit_user_script_new(source, frames, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Where the bare handler is: in the page's own world, or in a world of its own.
enum class HandlerWorld { page, own };

struct Bare {
  Arrivals arrivals;
  JSCContext* values = jsc_context_new();
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = nullptr;
  bool loaded = false;

  explicit Bare(HandlerWorld where) {
    const bool own = where == HandlerWorld::own;
    if (own) {
      add_start_script(content, bare_world_script, bare_world);
      add_start_script(content, bare_page_script, nullptr);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, "bare", own ? bare_world : nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                       auto* self = static_cast<Bare*>(data);
                       self->arrivals.arrived();
                       JSCValue* answer = jsc_value_new_string(self->values, constant_answer);
                       webkit_script_message_reply_return_value(reply, answer);
                       g_object_unref(answer);
                       return TRUE;
                     }),
                     this);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       static_cast<Bare*>(data)->loaded = true;
                       gtk_main_quit();
                     }),
                     this);
    gtk_window_set_default_size(GTK_WINDOW(toplevel), 400, 300);
    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
    gtk_widget_show_all(toplevel);
    const std::string page =
        page_of(own ? "window.callBare('version')"
                    : "window.webkit.messageHandlers.bare.postMessage('version')");
    webkit_web_view_load_html(view, page.c_str(), "http://bare.test/");
    loaded = run_loop() && loaded;
  }
  ~Bare() {
    gtk_widget_destroy(toplevel);
    g_object_unref(content);
    g_object_unref(values);
  }
  bool run() {
    arrivals.reset();
    const std::string script = "runCalls(" + std::to_string(calls_per_run) + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return run_loop();
  }
};

constexpr int runs = 8;

// What one side's runs measured: each run's wall time, every call's time.
struct Measured {
  std::vector<double> run_seconds;
  std::vector<double> call_us;
};

template <class Side>
bool measure_run(Side& side, Measured& into) {
  const auto began = Clock::now();
  if (!side.run() || side.arrivals.at.size() != std::size_t(calls_per_run)) return false;
  into.run_seconds.push_back(std::chrono::duration<double>(Clock::now() - began).count());
  const auto& at = side.arrivals.at;
  for (std::size_t i = 1; i < at.size(); ++i)
    into.call_us.push_back(std::chrono::duration<double, std::micro>(at[i] - at[i - 1]).count());
  return true;
}

// The display, the loop and both programs, made once; their runs taken in
// turn, so that a busy moment of the machine falls on both alike.
struct Scene {
  Result<testing::VirtualDisplay> display = testing::VirtualDisplay::start(1024, 768);
  std::unique_ptr<linux_desktop::GtkApp> app;
  std::unique_ptr<Ours> ours;
  std::unique_ptr<Bare> bare;
  std::unique_ptr<Bare> two_worlds;
  Measured ours_measured;
  Measured bare_measured;
  Measured two_worlds_measured;
  std::string error;

  Scene() {
    if (!display) {
      error = "no X server: " + display.error().text;
      return;
    }
    auto opened = linux_desktop::GtkApp::open();
    if (!opened) {
      error = opened.error().text;
      return;
    }
    app = std::move(*opened);
    ours = std::make_unique<Ours>(app);
    bare = std::make_unique<Bare>(HandlerWorld::page);
    two_worlds = std::make_unique<Bare>(HandlerWorld::own);
    if (!ours->loaded || !bare->loaded || !two_worlds->loaded) {
      error = "a page did not load";
      return;
    }
    // A run each first, so that none pays for its page's first compile.
    Measured warm_up;
    if (!run_all(warm_up, warm_up, warm_up)) return;
    for (int run = 0; run < runs; ++run)
      if (!run_all(ours_measured, bare_measured, two_worlds_measured)) return;
  }

  bool run_all(Measured& to_ours, Measured& to_bare, Measured& to_two_worlds) {
    if (measure_run(*ours, to_ours) && measure_run(*bare, to_bare) &&
        measure_run(*two_worlds, to_two_worlds))
      return true;
    error = "the calls did not all arrive";
    return false;
  }
};

std::unique_ptr<Scene> made_scene;

Scene& scene() {
  if (!made_scene) made_scene = std::make_unique<Scene>();
  return *made_scene;
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

void report(benchmark::State& state, Measured Scene::*side) {
  auto& made = scene();
  if (!made.error.empty()) return state.SkipWithError(made.error.c_str());
  auto& measured = made.*side;
  std::size_t run = 0;
  for (auto _ : state) state.SetIterationTime(measured.run_seconds[run++]);
  auto& all = measured.call_us;
  std::sort(all.begin(), all.end());
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["max_us"] = all.back();
  state.counters["calls_per_s"] =
      benchmark::Counter(double(calls_per_run * state.iterations()), benchmark::Counter::kIsRate);
}

void bridge_call_ours(benchmark::State& state) {
  report(state, &Scene::ours_measured);
}

void bridge_call_reference(benchmark::State& state) {
  report(state, &Scene::bare_measured);
}

void bridge_call_two_worlds(benchmark::State& state) {
  report(state, &Scene::two_worlds_measured);
}

BENCHMARK(bridge_call_ours)
    ->Name("bridge_call/ours")
    ->Iterations(runs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(bridge_call_reference)
    ->Name("bridge_call/reference")
    ->Iterations(runs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(bridge_call_two_worlds)
    ->Name("bridge_call/two_worlds")
    ->Iterations(runs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // The windows and the loop end before the X server does.
  made_scene.reset();
  benchmark::Shutdown();
  return 0;
}
