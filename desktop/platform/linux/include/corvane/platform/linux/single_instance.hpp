#pragma once
// One running copy per user session: a lock file and a Unix socket under
// XDG_RUNTIME_DIR, named by the application identifier. The first copy holds
// the lock and listens; a later copy sends its command line and working
// directory as one JSON line and is told to end. A later copy that finds the
// lock held but nobody listening starts normally, without the lock.
// A listener thread accepts; `second` runs on the UI thread through the loop.

#include <filesystem>
#include <thread>

#include "corvane/platform/desktop_services.hpp"
#include "corvane/platform/event_loop.hpp"

namespace corvane::platform::linux_desktop {

class LockAndSocket final : public SingleInstance {
 public:
  // `runtime_dir` empty means XDG_RUNTIME_DIR (refused when unset).
  LockAndSocket(EventLoop& loop, std::string app_id, std::filesystem::path runtime_dir = {});
  ~LockAndSocket() override;
  Result<Outcome> claim(std::function<void(std::vector<std::string>, std::string)> second) override;

 private:
  void listen_loop(std::function<void(std::vector<std::string>, std::string)> second);

  EventLoop& loop_;
  std::string app_id_;
  std::filesystem::path runtime_dir_;
  int lock_ = -1;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread listener_thread_;
};

}  // namespace corvane::platform::linux_desktop
