#pragma once
// A cancel signal: one writer, kept by whoever may cancel (a knowledge
// download's entry, an account request's reservation), and any number of
// watchers (the running work). The value starts false and can only become true;
// every write advances a change counter and wakes the watchers waiting for a
// change. A wait also ends when the writer is gone. Any thread.
//
// Work that waits on descriptors races the signal with `poll` on its wake
// descriptor: an event descriptor that turns readable when the signal is
// cancelled and stays readable (nobody reads it). The writer's end does not
// make it readable: without a writer nothing can be cancelled any more.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "corvane/error.hpp"

namespace corvane {

namespace cancel_detail {
struct Cell {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::atomic<bool> cancelled{false};
  std::uint64_t changes = 0;
  bool writer_gone = false;
  int wake_fd = -1;  // made on first demand
  Cell() = default;
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  ~Cell();
};
}  // namespace cancel_detail

class CancelWatcher {
 public:
  bool cancelled() const { return cell_->cancelled.load(); }
  // What the HTTP client polls while it waits on the network.
  const std::atomic<bool>& flag() const { return cell_->cancelled; }
  // Blocks until the signal has changed since this watcher last looked (its
  // creation at first) or its writer is gone (true), or until `stop` is
  // requested first (false).
  bool wait_for_change(std::stop_token stop);
  // The wake descriptor, owned by the signal: valid while this watcher
  // lives. Fails with the system's reason when none can be made.
  Result<int> wake_descriptor() const;

 private:
  friend class CancelWriter;
  CancelWatcher(std::shared_ptr<cancel_detail::Cell> cell, std::uint64_t seen)
      : cell_(std::move(cell)), seen_(seen) {}
  std::shared_ptr<cancel_detail::Cell> cell_;
  std::uint64_t seen_;
};

class CancelWriter {
 public:
  CancelWriter();
  ~CancelWriter();
  CancelWriter(CancelWriter&& other) noexcept = default;
  CancelWriter& operator=(CancelWriter&& other) noexcept;
  CancelWriter(const CancelWriter&) = delete;
  CancelWriter& operator=(const CancelWriter&) = delete;

  void cancel();
  CancelWatcher watcher() const;

 private:
  void release();
  std::shared_ptr<cancel_detail::Cell> cell_;
};

}  // namespace corvane
