#pragma once
// The status overlay: a small window at the top left that shows while
// control is enabled, says whether the assistant is working, stops control
// from its button, and turns the person's take-over into a stop within one
// tick. It lives for the whole run; enabling control waits for its
// take-over guard (`ComputerState::takeover_ready`).
//
// Threads: set-up, the handlers and the ticks run on the UI thread; the
// watch's events and its loss come on the watch's thread. A set-up that
// fails leaves the reason as the status's last message and the guard unset.

#include <chrono>
#include <memory>

#include "corvane/computer/takeover.hpp"
#include "corvane/platform/event_loop.hpp"

namespace corvane::computer {

inline constexpr platform::ScreenRect overlay_rect{20, 20, 20 + 460, 20 + 84};
inline constexpr platform::ScreenRect stop_button_rect{16, 38, 16 + 420, 38 + 32};
inline constexpr int stop_button_command = 1;
inline constexpr std::chrono::milliseconds overlay_period{100};
inline constexpr const char* overlay_first_text = "电脑控制已开启";
inline constexpr const char* stop_button_text = "停止电脑控制";
inline constexpr const char* banner_idle = "电脑控制已开启 · 您可以随时停止";
inline constexpr const char* banner_working = "小鹈正在操作电脑 · 移动鼠标或按键暂停";
inline constexpr const char* overlay_unavailable = "无法显示电脑控制停止按钮";
inline constexpr const char* overlay_not_ready = "本地停止按钮或接管通知未就绪";
inline constexpr const char* takeover_unavailable = "无法启用本地键鼠接管保护";
inline constexpr const char* takeover_stop = "用户已接管，电脑操作已暂停";
inline constexpr const char* takeover_log = "用户使用键鼠接管，电脑操作已暂停";

// Sets the overlay up, on the UI thread: the window (hidden), its handlers,
// the stop button, the tick, then the input watch; then the guard is ready.
// The context's state must be set; it must outlive the overlay (it owns it).
void overlay_window(OverlayContext& context);

// Queues `overlay_window` on the UI thread; false when the loop is gone.
bool start_overlay(platform::EventLoop& loop, OverlayContext& context);

// The window's messages. Before the state is known they do nothing.
void overlay_stop(OverlayContext& context);  // the button, or a close request
void overlay_tick(OverlayContext& context);
// The overlay can run no more (its loop or the watch is gone): control is
// disabled and can no longer be enabled in this run, and the watch is ended.
// Any thread but the watch's own, once.
void overlay_ended(OverlayContext& context);
// The watch's loss: as `overlay_ended`, on the watch's own thread, which
// returns once this does; the watch is ended later by `end_overlay_watch`
// or with the context.
void overlay_watch_lost(OverlayContext& context);
// Ends the watch and waits for its thread (the program's way out, while the
// desktop still exists). Not from the watch's own thread.
void end_overlay_watch(OverlayContext& context);

}  // namespace corvane::computer
