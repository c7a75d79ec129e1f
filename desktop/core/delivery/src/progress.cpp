#include "corvane/delivery/progress.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "corvane/host/host.hpp"
#include "corvane/platform/desktop.hpp"

namespace corvane::delivery::download {

std::int32_t percent_of(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  // Wide enough that 200 times any 64-bit count cannot overflow.
  const unsigned __int128 twice = static_cast<unsigned __int128>(received) * 200 + total;
  const unsigned __int128 percent = twice / (static_cast<unsigned __int128>(total) * 2);
  return static_cast<std::int32_t>(std::min<unsigned __int128>(percent, 100));
}

void emit_download_progress(host::Host& app, const std::string& key, std::int32_t percent,
                            std::uint64_t received, std::uint64_t total) {
  if (key.empty() || !app.desktop) return;
  // The members happen to sort in their declared order: key, percent, received, total.
  nlohmann::json payload{
      {"key", key}, {"percent", percent}, {"received", received}, {"total", total}};
  auto& windows = app.desktop->windows;
  // Windows belong to the UI thread: the event is carried there.
  (void)app.desktop->loop.run_on_ui(
      [&windows, payload = std::move(payload)] { windows.emit_all(progress_event, payload); });
}

ProgressPacer::ProgressPacer(bool knowledge, std::uint64_t total, Clock::time_point start)
    : knowledge_(knowledge), total_(total), last_sent_(start) {}

std::optional<DownloadProgress> ProgressPacer::after_piece(const std::string& key,
                                                           std::uint64_t received,
                                                           Clock::time_point now) {
  if (key.empty()) return std::nullopt;
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_sent_).count() < 150)
    return std::nullopt;
  const std::int32_t percent = percent_of(received, total_);
  DownloadProgress progress{key, percent, received, total_};
  if (knowledge_) {
    // 100 is kept for the file in place.
    progress.percent = std::min(percent, 99);
  } else {
    if (percent == last_percent_) return std::nullopt;
    progress.total = std::max(total_, received);
  }
  last_sent_ = now;
  last_percent_ = percent;
  return progress;
}

}  // namespace corvane::delivery::download
