/*
 * Wakes waiting threads through an eventfd, singly or as a set. Notifications add to the kernel's
 * counter and a take empties it, so a notification sent before the wait is not lost, while several
 * before one take merge into one. The set publishes its entries as a list that is replaced on each
 * edit: edits are serialised by a lock, and notifying walks the list it loaded without taking that
 * lock.
 */
#include "zorl/notifier.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zorl {

Result<std::shared_ptr<Notifier>> Notifier::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot create a notifier: ") + std::strerror(errno));
  return std::shared_ptr<Notifier>(new Notifier(fd));
}

Notifier::~Notifier() {
  ::close(fd_);
}

void Notifier::notify() {
  const std::uint64_t one = 1;
  // The only refusal of a non-blocking eventfd write is a full counter, which
  // already holds a permit.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool Notifier::try_take() {
  // Outside semaphore mode a read empties the counter: all notifications
  // since the last take make one permit.
  std::uint64_t count = 0;
  for (;;) {
    // Three notifications leave the counter at 3; this read returns 3 and resets it, so the next
    // take fails with EAGAIN.
    if (::read(fd_, &count, sizeof count) == sizeof count) return true;
    if (errno != EINTR) return false;
  }
}

// Tries a take before looking at the time, so a pending permit is taken even with a zero timeout.
// The deadline is fixed once, so interruptions do not lengthen the wait.
bool Notifier::wait_for(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (try_take()) return true;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) return false;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    // Whole seconds plus the remainder: 2.5 s left becomes 2 s and 500000000 ns.
    const timespec span{static_cast<time_t>(seconds.count()),
                        static_cast<long>((left - seconds).count())};
    pollfd readable{fd_, POLLIN, 0};
    // Woken, timed out or interrupted: the loop takes or re-checks the time.
    ::ppoll(&readable, 1, &span, nullptr);
  }
}

NotifierSet::Id NotifierSet::add(std::shared_ptr<Notifier> notifier, Filter filter) {
  std::lock_guard lock(edit_lock_);
  const auto current = entries_.load();
  Entries next = current ? *current : Entries{};
  const Id id = next_id_++;
  next.push_back(Entry{id, std::move(notifier), std::move(filter)});
  entries_.emplace(std::move(next));
  return id;
}

// A notify pass that loaded the list earlier can still notify the removed entry after this
// returns. An unknown id changes nothing.
void NotifierSet::remove(Id id) {
  std::lock_guard lock(edit_lock_);
  const auto current = entries_.load();
  if (!current) return;
  Entries next = *current;
  std::erase_if(next, [id](const Entry& entry) { return entry.id == id; });
  if (next.empty()) {
    entries_.reset();
  } else {
    entries_.emplace(std::move(next));
  }
}

void NotifierSet::notify_all() const {
  const auto current = entries_.load();
  if (!current) return;
  for (const Entry& entry : *current) entry.notifier->notify();
}

void NotifierSet::notify_for(const void* message) const {
  const auto current = entries_.load();
  if (!current) return;
  for (const Entry& entry : *current) {
    // An entry without a filter is notified for every message.
    if (!entry.filter || entry.filter(message)) entry.notifier->notify();
  }
}

}  // namespace zorl
