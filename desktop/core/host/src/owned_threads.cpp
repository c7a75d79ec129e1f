#include "corvane/host/owned_threads.hpp"

#include <atomic>
#include <cstring>
#include <utility>

namespace corvane::host {
namespace {

constexpr std::size_t thread_stack = 2 * 1024 * 1024;

}  // namespace

struct OwnedThreads::Running {
  std::string name;  // as the kernel keeps it: 15 bytes
  std::function<void()> body;
  pthread_t thread{};
  std::atomic<bool> ended{false};
};

OwnedThreads::~OwnedThreads() {
  stop();
}

Result<void> OwnedThreads::start(const std::string& name, std::function<void()> body) {
  join_ended();
  auto running = std::make_shared<Running>();
  running->name = name.substr(0, 15);
  running->body = std::move(body);
  std::lock_guard lock(mutex_);
  if (stopped_) return corvane::fail(threads_stopped);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, thread_stack);
  // The thread's own reference keeps what it runs alive until it returns.
  auto* owned = new std::shared_ptr<Running>(running);
  const int created = pthread_create(
      &running->thread, &attributes,
      [](void* data) -> void* {
        const std::unique_ptr<std::shared_ptr<Running>> self(
            static_cast<std::shared_ptr<Running>*>(data));
        Running& running = **self;
        pthread_setname_np(pthread_self(), running.name.c_str());
        running.body();
        // What the body held goes before the thread counts as ended.
        running.body = nullptr;
        running.ended.store(true);
        return nullptr;
      },
      owned);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete owned;
    return corvane::fail(std::strerror(created));
  }
  threads_.push_back(std::move(running));
  return {};
}

void OwnedThreads::add_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wakes_.push_back(std::move(wake));
}

void OwnedThreads::join_ended() {
  std::vector<std::shared_ptr<Running>> ended;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(threads_, [&](const std::shared_ptr<Running>& running) {
      if (!running->ended.load()) return false;
      ended.push_back(running);
      return true;
    });
  }
  // Each has returned from its body; the join only collects it.
  for (const auto& running : ended) pthread_join(running->thread, nullptr);
}

void OwnedThreads::stop() {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wakes.swap(wakes_);
  }
  for (auto wake = wakes.rbegin(); wake != wakes.rend(); ++wake) (*wake)();
  wakes.clear();
  std::vector<std::shared_ptr<Running>> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (const auto& running : threads) pthread_join(running->thread, nullptr);
}

std::size_t OwnedThreads::count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace corvane::host
