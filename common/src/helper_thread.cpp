/*
 * Runs a callable on a named thread with ordinary scheduling, whatever the creating thread uses.
 * The name and body travel to the new thread in a heap record that the thread itself frees. The
 * running_ flag says whether a thread is still owed a join or detach; moving passes that duty on,
 * and destruction joins, so it blocks until the body returns.
 */
#include "zorl/helper_thread.hpp"

#include <sched.h>

#include <memory>
#include <utility>

namespace zorl {
namespace {

struct Start {
  std::string name;
  std::move_only_function<void()> body;
};

void* run(void* raw) {
  // Takes ownership, so the body and what it captured are destroyed on this thread. The name is
  // cut to 15 characters because Linux refuses longer ones.
  const std::unique_ptr<Start> start(static_cast<Start*>(raw));
  ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

// pthread_attr_t, destroyed on every path.
struct Attributes {
  pthread_attr_t attr;
  Attributes() { ::pthread_attr_init(&attr); }
  ~Attributes() { ::pthread_attr_destroy(&attr); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

}  // namespace

std::expected<HelperThread, std::error_code> HelperThread::start(
    std::string name, std::move_only_function<void()> body) {
  // Without explicit scheduling the policy set here would be ignored and a real-time creator would
  // pass its own on.
  Attributes attributes;
  ::pthread_attr_setinheritsched(&attributes.attr, PTHREAD_EXPLICIT_SCHED);
  ::pthread_attr_setschedpolicy(&attributes.attr, SCHED_OTHER);
  const sched_param lowest{.sched_priority = 0};
  ::pthread_attr_setschedparam(&attributes.attr, &lowest);
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  HelperThread thread;
  if (const int failed = ::pthread_create(&thread.thread_, &attributes.attr, run, start.get())) {
    return std::unexpected(std::error_code(failed, std::system_category()));
  }
  // The new thread owns the record now and may already have freed it; this merely forgets the
  // pointer.
  start.release();
  thread.running_ = true;
  return thread;
}

HelperThread::~HelperThread() {
  join();
}

HelperThread::HelperThread(HelperThread&& other) noexcept
    : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}

HelperThread& HelperThread::operator=(HelperThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far must end before its handle is overwritten.
    join();
    thread_ = other.thread_;
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

void HelperThread::join() {
  if (std::exchange(running_, false)) ::pthread_join(thread_, nullptr);
}

void HelperThread::detach() {
  if (std::exchange(running_, false)) ::pthread_detach(thread_);
}

std::expected<void, std::error_code> start_detached(std::string name,
                                                    std::move_only_function<void()> body) {
  auto thread = HelperThread::start(std::move(name), std::move(body));
  if (!thread) return std::unexpected(thread.error());
  // Otherwise the handle's destructor would join and block the caller until the body ends.
  thread->detach();
  return {};
}

}  // namespace zorl
