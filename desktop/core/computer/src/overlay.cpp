#include "corvane/computer/overlay.hpp"

#include "corvane/computer/lifecycle.hpp"

namespace corvane::computer {
namespace {

void set_last_message(ComputerState& state, const char* message) {
  (void)state.core.with([&](ControlRecord& record) { record.last_message = message; });
}

// The take-over the hooks noticed becomes one stop, one event and one entry.
void stop_for_takeover(ComputerState& state, const JournalWork& journal_work) {
  state.core.with_even_if_broken(
      [&](ControlRecord& record) { stop_with_message(state, record, takeover_stop); });
  emit_state_event(state);
  auto journal = state.journal.with([](SharedJournal& slot) { return slot; });
  // A broken slot or no journal loses only the record; the stop has happened.
  if (!journal || !*journal) return;
  run_journal_work(journal_work, [&state, journal = std::move(*journal)] {
    (void)record_action_log(state, *journal, {.status = "taken_over", .message = takeover_log});
  });
}

void show_banner(ComputerState& state, platform::OverlayWindow& window) {
  struct Banner {
    bool shown;
    const char* text;
  };
  const auto banner = state.core.with([](ControlRecord& record) {
    return Banner{record.enabled, record.current_task_id ? banner_working : banner_idle};
  });
  const Banner chosen = banner.value_or(Banner{false, banner_idle});
  if (chosen.shown)
    window.show_without_activation();
  else
    window.hide();
  window.set_text(chosen.text);
}

}  // namespace

void overlay_window(OverlayContext& context) {
  ComputerState& state = *context.state.load();
  auto window = context.desktop.create_overlay(overlay_rect, overlay_first_text);
  if (!window) return set_last_message(state, overlay_unavailable);
  context.window = std::move(*window);
  context.overlay_window.store(context.window->handle());

  auto* ctx = &context;
  platform::OverlayHandlers handlers{
      .command =
          [ctx](int id) {
            if (id == stop_button_command) overlay_stop(*ctx);
          },
      .close_requested = [ctx] { overlay_stop(*ctx); },
      .tick = [ctx] { overlay_tick(*ctx); },
      .destroyed = [ctx] { overlay_ended(*ctx); },
  };
  if (!context.window->set_handlers(std::move(handlers)) ||
      !context.window->add_button(stop_button_rect, stop_button_text, stop_button_command) ||
      !context.window->start_tick(overlay_period))
    return set_last_message(state, overlay_not_ready);

  auto watch = context.desktop.watch_input({
      .event = [ctx](const platform::InputEvent& event) { native::input_hook(*ctx, event); },
      .lost = [ctx] { overlay_watch_lost(*ctx); },
  });
  if (!watch) {
    disable(state, std::nullopt, DisableMode::disable, control_stopped);
    return set_last_message(state, takeover_unavailable);
  }
  {
    std::lock_guard lock(context.watch_mutex);
    context.watch = std::move(*watch);
  }
  state.takeover_ready.store(true);
}

bool start_overlay(platform::EventLoop& loop, OverlayContext& context) {
  return loop.run_on_ui([&context] { overlay_window(context); });
}

void overlay_stop(OverlayContext& context) {
  if (ComputerState* state = context.state.load())
    disable(*state, std::nullopt, DisableMode::disable, control_stopped, context.journal_work);
}

void overlay_tick(OverlayContext& context) {
  ComputerState* state = context.state.load();
  if (!state || !context.window) return;
  if (context.takeover_notice.exchange(false)) stop_for_takeover(*state, context.journal_work);
  show_banner(*state, *context.window);
}

void overlay_watch_lost(OverlayContext& context) {
  ComputerState* state = context.state.load();
  if (!state || context.loop_ended.exchange(true)) return;
  state->takeover_ready.store(false);
  disable(*state, std::nullopt, DisableMode::disable, control_stopped);
}

void overlay_ended(OverlayContext& context) {
  overlay_watch_lost(context);
  end_overlay_watch(context);
}

void end_overlay_watch(OverlayContext& context) {
  std::unique_ptr<platform::InputWatch> watch;
  {
    std::lock_guard lock(context.watch_mutex);
    watch = std::move(context.watch);
  }
  // Outside the lock, which a last report of its thread may still want.
  watch.reset();
}

}  // namespace corvane::computer
