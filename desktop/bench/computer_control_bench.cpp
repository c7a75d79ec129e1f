// Computer control against real applications on a private X server with
// the accessibility bus: a GTK window of a known number of controls
// (corvane_controls_app) and a real text editor (mousepad), each figure
// "ours" beside a bare "reference" measured in the same run:
// - click: from the action entering the dispatch to the application
//   receiving the button press, beside a bare XTest click on the same
//   point (both timed to the application's own "down" line), and beside
//   the bare hit test of the accessibility bus at that point ("hit_test")
//   and two of them before the bare click ("checked_floor");
// - observe: a whole observation of the window (picture and elements), and
//   the element read alone, each beside a bare AT-SPI read of the same
//   properties of the same tree with the fewest calls found (one Collection
//   match, then every element's calls sent together), the two taken in turn
//   in one loop, with ours over the bare read as "ratio_p50" and so on;
// - type: 100 characters into the editor with every check between keys,
//   beside bare XTest presses of the same keys.
// Each run reports p50, p99 and max of its own iterations.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bare_hit_test.hpp"
#include "bare_tree_read.hpp"
#include "cached_action.hpp"
#include "corvane/computer/dispatch.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/testing/accessible_session.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "stamped_child.hpp"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// By nearest rank: the smallest value that at least `share` of them do not exceed.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void report(benchmark::State& state, const std::vector<double>& us) {
  state.counters["p50_us"] = percentile(us, 0.50);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["max_us"] = us.empty() ? 0 : *std::ranges::max_element(us);
}

double micros_since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::micro>(end - start).count();
}

constexpr int controls = 145;
// Clicks and observations a row times: enough for its p99 not to be its maximum.
constexpr int timed_steps = 100;
constexpr int few_controls = 20;
constexpr const char* typed_text =
    "the quick brown fox jumps over the lazy dog and keeps running through the field 0123456789 "
    "abcdefghi";

// The private display and bus, the window of controls, the editor and the
// desktop layer; made at the first benchmark, ended after the last.
struct Setting {
  Setting() {
    if (!display) {
      fail(display.error().text);
      return;
    }
    if (!bus) {
      fail(bus.error().text);
      return;
    }
    desktop = std::make_unique<platform::linux_desktop::X11ComputerDesktop>();
    x = XOpenDisplay(nullptr);
    if (!x) {
      fail("no display connection");
      return;
    }
    controls_app.emplace(std::vector<std::string>{CORVANE_CONTROLS_APP, "--buttons",
                                                  std::to_string(controls), "--width", "1000",
                                                  "--height", "700"});
    small_app.emplace(std::vector<std::string>{CORVANE_CONTROLS_APP, "--buttons",
                                               std::to_string(few_controls), "--y", "720",
                                               "--width", "600", "--height", "250"});
    for (auto* shown : {&*controls_app, &*small_app}) {
      const auto ready = shown->next();
      if (!ready || !ready->first.starts_with("ready ")) {
        fail("the controls did not show");
        return;
      }
      (shown == &*controls_app ? controls_window : small_window) =
          std::stoull(ready->first.substr(6));
    }
    const auto controls_path = std::filesystem::canonical(CORVANE_CONTROLS_APP).string();
    controls_id = computer::app_id_of(controls_path);
    std::ofstream(notes.path() / "notes.txt") << "";
    // The editor's settings and session stay its own: none kept from an
    // earlier run asks to be restored.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_CONFIG_HOME", notes.path().c_str(), 1);
    setenv("XDG_DATA_HOME", notes.path().c_str(), 1);
    editor.emplace(std::vector<std::string>{"mousepad", "--disable-server",
                                            (notes.path() / "notes.txt").string()});
    const auto editor_path = desktop->image_path(static_cast<std::uint32_t>(editor->pid()));
    if (!editor_path) {
      fail("no editor");
      return;
    }
    editor_id = computer::app_id_of(*editor_path);
    if (!computer::enable(state, {controls_id, editor_id})) {
      fail("control not enabled");
      return;
    }
    (void)state.core.with([](computer::ControlRecord& record) { record.connected = true; });
    // Both join the accessibility bus in their own time.
    desktop->make_foreground(small_window);
    if (!observe_until(controls_id, [&](const auto& o) {
          return o.window_id == small_window && o.elements.size() > few_controls;
        })) {
      fail("the few controls were not observed: " + observed_error);
      return;
    }
    desktop->make_foreground(controls_window);
    if (!observe_until(controls_id, [](const auto& o) { return o.elements.size() > controls; })) {
      fail("the controls were not observed: " + observed_error);
      return;
    }
    // The typing figures alone need the editor's text view.
    if (!observe_until(editor_id, [](const auto& o) { return editable(o) != nullptr; }))
      editor_error = "the editor's text was not observed: " + observed_error;
    connect_reference();
  }
  ~Setting() {
    if (reference_bus) g_object_unref(reference_bus);
    editor.reset();
    controls_app.reset();
    desktop.reset();
    if (x) XCloseDisplay(x);
  }
  void fail(std::string why) { error = std::move(why); }

  static const computer::ObservedElement* editable(const computer::ComputerObservation& o) {
    for (const auto& element : o.elements)
      if (element.role == "uia:50004") return &element;
    return nullptr;
  }
  computer::ObservationRequest request(const std::string& app_id) {
    return {app_id, "task-1", "session-1", state.connection_generation.load()};
  }
  Result<computer::ComputerObservation> observe(const std::string& app_id) {
    return computer::native::observe_window(cache, *desktop, state, request(app_id));
  }
  template <class Done>
  bool observe_until(const std::string& app_id, Done done) {
    for (int tries = 0; tries < 300; ++tries) {
      auto seen = observe(app_id);
      if (seen && done(*seen)) {
        last = std::move(*seen);
        return true;
      }
      observed_error = seen ? "not as awaited" : seen.error().text;
      if (seen) {
        observed_error += " " + std::to_string(seen->width) + "x" + std::to_string(seen->height);
        for (const auto& e : seen->elements) observed_error += " " + e.role + ":" + e.label;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  Result<nlohmann::json> act(computer::Action action) {
    return platform::linux_desktop::act_on_cached(*desktop, state, cache, std::move(action));
  }
  // The reference's own connection, and the frame of the controls' window.
  void connect_reference() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 20'000, nullptr, nullptr);
    g_object_unref(session);
    if (!reply) {
      fail("no accessibility bus");
      return;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    reference_bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(reply);
    // Each application of controls has one frame: its only window.
    controls_frame = bench::frame_of_process(reference_bus, controls_app->pid());
    small_frame = bench::frame_of_process(reference_bus, small_app->pid());
    if (!controls_frame || !small_frame) {
      fail("no frame for the reference");
      return;
    }
    reference_name = controls_frame->name;
    reference_frame = controls_frame->path;
  }

  std::string error, editor_error;
  Result<testing::VirtualDisplay> display = testing::VirtualDisplay::start(1280, 1024);
  Result<testing::AccessibleSession> bus = testing::AccessibleSession::start();
  testing::TempDir notes;
  std::unique_ptr<platform::linux_desktop::X11ComputerDesktop> desktop;
  Display* x = nullptr;
  std::optional<bench::StampedChild> controls_app;
  std::optional<bench::StampedChild> small_app;  // the same program: told apart by its window
  std::optional<bench::StampedChild> editor;
  std::string controls_id, editor_id;
  platform::NativeWindow controls_window = 0, small_window = 0;
  computer::ComputerState state;
  computer::ObservationCache cache;
  std::optional<computer::ComputerObservation> last;
  std::string observed_error;
  GDBusConnection* reference_bus = nullptr;
  std::string reference_name, reference_frame;
  std::optional<bench::BusObject> controls_frame, small_frame;
};

Setting* setting = nullptr;

Setting* ready(benchmark::State& state) {
  if (!setting) setting = new Setting();
  if (!setting->error.empty()) {
    state.SkipWithError(setting->error.c_str());
    return nullptr;
  }
  return setting;
}

const computer::ObservedElement* button(const computer::ComputerObservation& o,
                                        const std::string& label) {
  for (const auto& element : o.elements)
    if (element.role == "uia:50000" && element.label == label) return &element;
  return nullptr;
}

// One of the two windows of controls, and what its program prints.
struct Window {
  platform::NativeWindow handle;
  bench::StampedChild& app;
};

Window window_of(Setting& s, bool many) {
  return many ? Window{s.controls_window, *s.controls_app} : Window{s.small_window, *s.small_app};
}

// The button the clicks aim at in `window`, observed afresh.
std::optional<computer::ObservedElement> aim(Setting& s, benchmark::State& state, Window window) {
  s.desktop->make_foreground(window.handle);
  auto seen = s.observe(s.controls_id);
  const auto* target = seen ? button(*seen, "B17") : nullptr;
  if (!target || seen->window_id != window.handle) {
    state.SkipWithError(seen ? "no button B17 in the window" : seen.error().text.c_str());
    return std::nullopt;
  }
  return *target;
}

bool heard_down(Window window, Clock::time_point start, std::vector<double>& us) {
  const auto line = window.app.next();
  if (!line || line->first != "down") return false;
  us.push_back(micros_since(start, line->second));
  return true;
}

// A left click at the screen point straight through XTest.
void bare_click(Display* x_display, int x, int y) {
  XTestFakeMotionEvent(x_display, 0, x, y, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, False, CurrentTime);
  XFlush(x_display);
}

void click_ours(benchmark::State& state, bool many) {
  Setting* s = ready(state);
  if (!s) return;
  const Window window = window_of(*s, many);
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    const auto target = aim(*s, state, window);
    if (!target) return;
    window.app.forget_lines();
    computer::Action click;
    click.type = "click";
    click.element_id = target->id;
    state.ResumeTiming();
    const auto start = Clock::now();
    const auto clicked = s->act(click);
    if (!clicked) return state.SkipWithError(clicked.error().text.c_str());
    if (!heard_down(window, start, us)) return state.SkipWithError("the press never came");
  }
  report(state, us);
}

void click_reference(benchmark::State& state, bool many) {
  Setting* s = ready(state);
  if (!s) return;
  const Window window = window_of(*s, many);
  const auto target = aim(*s, state, window);
  if (!target) return;
  const int x = (target->rect.left + target->rect.right) / 2;
  const int y = (target->rect.top + target->rect.bottom) / 2;
  std::vector<double> us;
  for (auto _ : state) {
    window.app.forget_lines();
    const auto start = Clock::now();
    bare_click(s->x, x, y);
    if (!heard_down(window, start, us)) return state.SkipWithError("the press never came");
  }
  report(state, us);
}

// The bare hit test at the point the reference click aims at, `hit_tests`
// times; with `click`, then the bare XTest click, timed to the press.
void click_floor(benchmark::State& state, bool many, int hit_tests, bool click) {
  Setting* s = ready(state);
  if (!s) return;
  const Window window = window_of(*s, many);
  const bench::BusObject& frame = many ? *s->controls_frame : *s->small_frame;
  const auto target = aim(*s, state, window);
  if (!target) return;
  const int x = (target->rect.left + target->rect.right) / 2;
  const int y = (target->rect.top + target->rect.bottom) / 2;
  // Whether the toolkit's answer reaches the button, and in how many levels.
  const auto way = bench::hit_test_way(s->reference_bus, frame, x, y);
  state.counters["levels"] = static_cast<double>(way.size() - 1);
  state.counters["reached"] = bench::name_of(s->reference_bus, way.back()) == "B17" ? 1 : 0;
  std::vector<double> us;
  for (auto _ : state) {
    window.app.forget_lines();
    const auto start = Clock::now();
    for (int i = 0; i < hit_tests; ++i)
      if (bench::hit_test_way(s->reference_bus, frame, x, y) != way)
        return state.SkipWithError("the hit test changed its answer");
    if (!click) {
      us.push_back(micros_since(start, Clock::now()));
      continue;
    }
    bare_click(s->x, x, y);
    if (!heard_down(window, start, us)) return state.SkipWithError("the press never came");
  }
  report(state, us);
}

// Ours and the bare read of the tree in turn, one of each per iteration
// and the first of the two alternating, so that both meet the machine in
// the same state: the bare read alone swings by a quarter from one run to
// the next. A row reports its own side's p50, p99 and max; ours adds
// "ratio_p50", "ratio_p99" and "ratio_max" over the bare read's of the same
// iterations. `ours` returns why it failed, or nothing.
template <class Ours>
void beside_bare_read(benchmark::State& state, Setting& s, bool report_ours, Ours ours) {
  bench::BareTreeRead bare(s.reference_bus);
  std::vector<double> ours_us, bare_us;
  std::size_t read = 0;
  for (auto _ : state) {
    const bool ours_first = ours_us.size() % 2 == 0;
    for (const bool our_turn : {ours_first, !ours_first}) {
      const auto start = Clock::now();
      if (our_turn) {
        if (const auto failed = ours()) return state.SkipWithError(failed->c_str());
        ours_us.push_back(micros_since(start, Clock::now()));
      } else {
        read = bare.read(s.reference_name, s.reference_frame);
        bare_us.push_back(micros_since(start, Clock::now()));
        if (read == 0) return state.SkipWithError("the bare read found nothing");
      }
    }
    state.SetIterationTime((report_ours ? ours_us : bare_us).back() * 1e-6);
  }
  report(state, report_ours ? ours_us : bare_us);
  if (!report_ours) {
    state.counters["read"] = static_cast<double>(read);
    return;
  }
  for (const auto& [name, share] : {std::pair{"ratio_p50", 0.50}, {"ratio_p99", 0.99}})
    state.counters[name] = percentile(ours_us, share) / percentile(bare_us, share);
  state.counters["ratio_max"] =
      *std::ranges::max_element(ours_us) / *std::ranges::max_element(bare_us);
}

void observe_window(benchmark::State& state, bool report_ours) {
  Setting* s = ready(state);
  if (!s) return;
  s->desktop->make_foreground(s->controls_window);
  beside_bare_read(state, *s, report_ours, [&]() -> std::optional<std::string> {
    const auto seen = s->observe(s->controls_id);
    if (!seen) return seen.error().text;
    state.counters["kept"] = static_cast<double>(seen->elements.size());
    state.counters["focused"] = seen->focused_element_id ? 1 : 0;
    return std::nullopt;
  });
}

void read_elements(benchmark::State& state, bool report_ours) {
  Setting* s = ready(state);
  if (!s) return;
  s->desktop->make_foreground(s->controls_window);
  const auto seen = s->observe(s->controls_id);
  if (!seen) return state.SkipWithError(seen.error().text.c_str());
  const computer::WindowEntry window = s->cache.snapshot->window;
  beside_bare_read(state, *s, report_ours, [&]() -> std::optional<std::string> {
    const auto tree = s->desktop->element_tree(window.handle, computer::max_elements);
    if (!tree) return "the tree was not read";
    state.counters["read"] = static_cast<double>(tree->size());
    return std::nullopt;
  });
}

// Types the text into the editor's text view, or into the entry of the
// window of few controls.
void type_ours(benchmark::State& state, bool editor) {
  Setting* s = ready(state);
  if (!s) return;
  if (editor && !s->editor_error.empty()) return state.SkipWithError(s->editor_error.c_str());
  const std::string& app_id = editor ? s->editor_id : s->controls_id;
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    if (!editor) s->desktop->make_foreground(s->small_window);
    // Observed once the application has taken in every key sent before: a
    // text still changing would rightly stop the action.
    std::optional<std::string> before;
    Result<computer::ComputerObservation> seen = corvane::fail("not observed");
    for (int tries = 0; tries < 100; ++tries) {
      seen = s->observe(app_id);
      const auto* text = seen ? Setting::editable(*seen) : nullptr;
      if (text && before == text->value) break;
      if (text) before = text->value;
    }
    const auto* text = seen ? Setting::editable(*seen) : nullptr;
    if (!text) return state.SkipWithError(seen ? "no text field" : seen.error().text.c_str());
    computer::Action typing;
    typing.type = "type";
    typing.text = typed_text;
    typing.element_id = text->id;
    state.ResumeTiming();
    const auto start = Clock::now();
    const auto typed = s->act(typing);
    XSync(s->x, False);
    us.push_back(micros_since(start, Clock::now()));
    if (!typed) return state.SkipWithError(typed.error().text.c_str());
  }
  state.counters["chars_per_s"] = benchmark::Counter(
      static_cast<double>(std::string_view(typed_text).size() * state.iterations()),
      benchmark::Counter::kIsRate);
  report(state, us);
}

void type_reference(benchmark::State& state, bool editor) {
  Setting* s = ready(state);
  if (!s) return;
  if (editor && !s->editor_error.empty()) return state.SkipWithError(s->editor_error.c_str());
  if (!editor) s->desktop->make_foreground(s->small_window);
  const auto seen = s->observe(editor ? s->editor_id : s->controls_id);
  if (!seen) return state.SkipWithError(seen.error().text.c_str());
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const char c : std::string_view(typed_text)) {
      const KeySym symbol = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
      const KeyCode code = XKeysymToKeycode(s->x, symbol);
      XTestFakeKeyEvent(s->x, code, True, CurrentTime);
      XTestFakeKeyEvent(s->x, code, False, CurrentTime);
      XFlush(s->x);
    }
    XSync(s->x, False);
    us.push_back(micros_since(start, Clock::now()));
  }
  state.counters["chars_per_s"] = benchmark::Counter(
      static_cast<double>(std::string_view(typed_text).size() * state.iterations()),
      benchmark::Counter::kIsRate);
  report(state, us);
}

BENCHMARK_CAPTURE(click_reference, many, true)
    ->Name("click_button_of_150/reference")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click_ours, many, true)
    ->Name("click_button_of_150/ours")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
// The floor the point checks set: the click asks twice for the element at
// its point.
BENCHMARK_CAPTURE(click_floor, hit_test_many, true, 1, false)
    ->Name("click_button_of_150/hit_test")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click_floor, checked_floor_many, true, 2, true)
    ->Name("click_button_of_150/checked_floor")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click_reference, few, false)
    ->Name("click_button_of_20/reference")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click_ours, few, false)
    ->Name("click_button_of_20/ours")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click_floor, hit_test_few, false, 1, false)
    ->Name("click_button_of_20/hit_test")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click_floor, checked_floor_few, false, 2, true)
    ->Name("click_button_of_20/checked_floor")
    ->UseRealTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_elements, reference, false)
    ->Name("read_elements/reference")
    ->UseManualTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_elements, ours, true)
    ->Name("read_elements/ours")
    ->UseManualTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
// The whole observation is held against the same bare read of the tree.
BENCHMARK_CAPTURE(observe_window, reference, false)
    ->Name("observe_window/reference")
    ->UseManualTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(observe_window, ours, true)
    ->Name("observe_window/ours")
    ->UseManualTime()
    ->Iterations(timed_steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(type_reference, editor, true)
    ->Name("type_100_characters_editor/reference")
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(type_ours, editor, true)
    ->Name("type_100_characters_editor/ours")
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(type_reference, entry, false)
    ->Name("type_100_characters_entry/reference")
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(type_ours, entry, false)
    ->Name("type_100_characters_entry/ours")
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  delete setting;
  benchmark::Shutdown();
  return 0;
}
