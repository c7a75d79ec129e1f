#include "corvane/shell/webview_recovery.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace corvane::shell::webview_recovery {
namespace {

using Instant = std::chrono::steady_clock::time_point;

struct RecoveryState {
  std::optional<Instant> last_exit;
  bool stopped = false;
};

Result<void> append(const std::filesystem::path& dir, const std::string& line) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return corvane::fail(error.message());
  const auto file = dir / "webview-recovery.log";
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return corvane::fail(std::strerror(errno));
  // One write per line, so lines of concurrent tasks never interleave.
  const ssize_t wrote = write(fd, line.data(), line.size());
  const int write_error = errno;
  close(fd);
  if (wrote != ssize_t(line.size()))
    return corvane::fail(wrote < 0 ? std::strerror(write_error) : "short write");
  return {};
}

class Watcher {
 public:
  explicit Watcher(Services services) : services_(std::move(services)) {}

  void decide(platform::WebView& sender, platform::ProcessFailure kind) {
    if (kind != platform::ProcessFailure::renderer_exited) return;
    bool too_soon = false;
    {
      std::lock_guard lock(mutex_);
      const Instant now = services_.clocks.monotonic();
      if (state_.stopped) return;
      if (state_.last_exit) {
        const auto elapsed =
            now > *state_.last_exit ? now - *state_.last_exit : Instant::duration::zero();
        too_soon = elapsed < min_spacing;
      }
      if (too_soon)
        state_.stopped = true;
      else
        state_.last_exit = now;
    }
    // Nothing below runs under the lock.
    if (too_soon) return give_up("stopped");
    if (!sender.reload()) {
      std::lock_guard lock(mutex_);
      state_.stopped = true;
    } else {
      return record("reload");
    }
    give_up("reload_failed");
  }

 private:
  void give_up(std::string_view action) {
    record(action);
    show_failure();
  }

  void record(std::string_view action) {
    auto dir = services_.folders.local_dir();
    if (!dir) return;  // no log folder: the line is dropped, recovery goes on
    services_.spawn_blocking(
        [dir = *dir / "logs", line = log_line(services_.clocks.system(), action)] {
          if (auto appended = append(dir, line); !appended)
            std::fprintf(stderr, "记录 WebView2 恢复事件失败：%s\n", appended.error().text.c_str());
        });
  }

  void show_failure() {
    if (!services_.windows.find("main")) return;
    platform::MessageDialog dialog;
    dialog.kind = platform::MessageDialog::Kind::warning;
    dialog.title = "页面运行异常";
    dialog.text = "页面发生多次异常或重新加载失败。请关闭并重新打开 Pelicorn。";
    dialog.owner_label = "main";
    // Shown once the UI thread is done with the event that got us here; the answer does not matter.
    services_.loop.run_on_ui([&dialogs = services_.dialogs, dialog] {
      (void)dialogs.message(dialog, [](std::optional<std::size_t>) {});
    });
  }

  Services services_;
  std::mutex mutex_;
  RecoveryState state_;
};

}  // namespace

std::string log_line(std::chrono::system_clock::time_point when, std::string_view action) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  return std::to_string(std::max<std::int64_t>(seconds, 0)) +
         " webview_renderer_exit recovery=" + std::string(action) + "\n";
}

void install(const std::shared_ptr<platform::WebView>& window, Services services) {
  auto watcher = std::make_shared<Watcher>(std::move(services));
  auto handlers = window->handlers();
  // The window holds the watcher; the watcher must not hold the window.
  handlers.process_failed =
      [watcher, weak = std::weak_ptr<platform::WebView>(window)](platform::ProcessFailure kind) {
        if (const auto sender = weak.lock()) watcher->decide(*sender, kind);
      };
  window->set_handlers(std::move(handlers));
}

}  // namespace corvane::shell::webview_recovery
