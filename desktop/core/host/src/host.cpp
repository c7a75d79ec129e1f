#include "corvane/host/host.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvane::host {
namespace {

// The call a command handler or a blocking task works for, so that blocking
// work it hands on can reject that call when it throws.
struct CallOwner {
  platform::Reply reply;
  std::string failure_text;
  std::string command;  // names its blocking work in the log
};
thread_local std::shared_ptr<const CallOwner> current_call;

class CallScope {
 public:
  explicit CallScope(std::shared_ptr<const CallOwner> owner)
      : saved_(std::exchange(current_call, std::move(owner))) {}
  ~CallScope() { current_call = std::move(saved_); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  std::shared_ptr<const CallOwner> saved_;
};

}  // namespace

Result<std::filesystem::path> executable_dir() {
  auto program = executable_path();
  if (!program) return program;
  return program->parent_path();
}

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return corvane::fail(error.message());
  return program;
}

Host::Host()
    : spawn_blocking([this](std::function<void()> work) { submit_blocking(std::move(work)); }),
      start_thread([this](const std::string& name, std::function<void()> body) {
        return threads.start(name, std::move(body));
      }) {}

Host::~Host() {
  threads.stop();
  stop_blocking_work();
}

void Host::stop(std::chrono::milliseconds grace) {
  threads.stop();
  stop_blocking_work(grace);
}

void Host::fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

Result<void> Host::add_command(platform::Command command, std::string failure_text) {
  command.handler = [handler = std::move(command.handler), failure_text = std::move(failure_text)](
                        const platform::Invocation& call, platform::Reply reply) {
    CallScope scope(
        std::make_shared<const CallOwner>(CallOwner{reply, failure_text, call.command}));
    handler(call, std::move(reply));
  };
  return bridge->add(std::move(command));
}

Result<void> CommandRegistrar::add(platform::Command command) const {
  return host_.add_command(std::move(command), failure_text_);
}

bool Host::run_on_ui(std::function<void()> work) const {
  return desktop && desktop->loop.run_on_ui(std::move(work));
}

void Host::submit_blocking(std::function<void()> work) {
  auto owner = current_call;
  BlockingPool::Escape on_escape;
  if (owner)
    on_escape = [owner](const std::string& what) {
      std::fprintf(stderr, "后台任务异常结束：%s\n", what.c_str());
      owner->reply.reject(owner->failure_text);
    };
  std::lock_guard lock(pool_mutex_);
  if (pool_stopped_) return;
  if (!pool_) {
    try {
      pool_ = std::make_unique<BlockingPool>(BlockingPool::program_size(), "blocking");
    } catch (const std::exception& error) {
      // No thread could be made: the call fails, the program goes on.
      std::fprintf(stderr, "后台任务线程无法创建：%s\n", error.what());
      if (owner) owner->reply.reject(owner->failure_text);
      return;
    }
  }
  std::string name = owner ? owner->command : std::string();
  (void)pool_->submit(
      [owner, work = std::move(work)] {
        CallScope scope(owner);
        work();
      },
      std::move(on_escape), std::move(name));
}

void Host::stop_blocking_work(std::optional<std::chrono::milliseconds> grace) {
  std::unique_ptr<BlockingPool> pool;
  {
    std::lock_guard lock(pool_mutex_);
    pool_stopped_ = true;
    pool = std::move(pool_);
  }
  stopping_.notify_all();
  if (!pool) return;
  if (!grace) return pool->stop();
  const auto still_running = pool->stop_within(*grace);
  if (still_running.empty()) return;
  // Their threads still use what the program owns: it ends here, before
  // any of it is taken down under them.
  std::string names;
  for (const auto& name : still_running) names += (names.empty() ? "" : ", ") + name;
  std::fprintf(stderr, "后台任务未在退出前结束：%s\n", names.c_str());
  std::fflush(stderr);
  std::fflush(stdout);
  _exit(0);
}

bool Host::wait_for_stop(std::chrono::milliseconds period) {
  std::unique_lock lock(pool_mutex_);
  return stopping_.wait_for(lock, period, [this] { return pool_stopped_; });
}

}  // namespace corvane::host
