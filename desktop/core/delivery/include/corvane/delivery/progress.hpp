#pragma once
// The page's progress events of a document transfer ("download-progress",
// to all windows) and the rule that paces them: at most one per 150 ms, and
// for an ordinary download only when the percentage moved. The pacer is
// owned by one transfer's task; the emitter may be called from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::download {

inline constexpr const char* progress_event = "download-progress";

struct DownloadProgress {
  std::string key;         // never empty
  std::int32_t percent;    // 0 to 100, -1 when the total is unknown
  std::uint64_t received;  // bytes written so far
  std::uint64_t total;     // 0 when unknown
};

// Nearest whole percent of received / total (halves up), within 0..100; -1
// when total is 0.
std::int32_t percent_of(std::uint64_t received, std::uint64_t total);

// Does nothing for an empty key; otherwise carries one event to the UI
// thread for every window. A failure to deliver it is ignored.
void emit_download_progress(host::Host& app, const std::string& key, std::int32_t percent,
                            std::uint64_t received, std::uint64_t total);

// Decides which in-transfer progress is sent. `start` is the moment of the
// transfer's first event; `total` is 0 when unknown.
class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressPacer(bool knowledge, std::uint64_t total, Clock::time_point start);
  // The event to send after `received` bytes at `now`, or nothing.
  std::optional<DownloadProgress> after_piece(const std::string& key, std::uint64_t received,
                                              Clock::time_point now);

 private:
  bool knowledge_;
  std::uint64_t total_;
  Clock::time_point last_sent_;
  std::int32_t last_percent_ = 0;
};

}  // namespace corvane::delivery::download
