#pragma once
// The queue of commissioning bus commands waiting for the control thread,
// which owns the bus, and the one-shot channel on which each answer travels
// back.
//
// The `robot.busCommand` handler pushes; the commissioning service takes. The
// lock is held only for one push, drain or take, never while waiting. Either
// end of a reply channel may be dropped at any time, and each end can tell
// whether the other is still there: the service skips a command nobody waits
// for any more, and a waiting handler learns that the service went away
// without answering. Any thread.
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "rpc/bus_command.hpp"
#include "zorl/error.hpp"
#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"

namespace gaitd {

// A value for the result, or the refusal's text.
using BusReply = zorl::Result<json::Value>;

namespace detail {
struct BusReplySlot {
  zorl::SwapCell<BusReply> answer;
  std::atomic<bool> requester_waiting{true};
  std::atomic<bool> sender_dropped{false};
  std::shared_ptr<zorl::Notifier> ready;
};
}  // namespace detail

// The service's end. Answers once; dropped unanswered, it wakes the
// requester, who then sees `sender_dropped`.
class BusReplySender {
 public:
  explicit BusReplySender(std::shared_ptr<detail::BusReplySlot> slot) : slot_(std::move(slot)) {}
  BusReplySender(BusReplySender&&) noexcept = default;
  BusReplySender& operator=(BusReplySender&& other) noexcept;
  BusReplySender(const BusReplySender&) = delete;
  BusReplySender& operator=(const BusReplySender&) = delete;
  ~BusReplySender() { drop(); }

  // False once the requester has stopped waiting.
  bool requester_waiting() const;
  void send(BusReply reply);
  void fail(std::string text) { send(zorl::fail(std::move(text))); }

 private:
  void drop();
  std::shared_ptr<detail::BusReplySlot> slot_;
};

// The requester's end; dropping it tells the service nobody waits.
class BusReplyReceiver {
 public:
  explicit BusReplyReceiver(std::shared_ptr<detail::BusReplySlot> slot) : slot_(std::move(slot)) {}
  BusReplyReceiver(BusReplyReceiver&&) noexcept = default;
  BusReplyReceiver& operator=(BusReplyReceiver&&) = delete;
  BusReplyReceiver(const BusReplyReceiver&) = delete;
  BusReplyReceiver& operator=(const BusReplyReceiver&) = delete;
  ~BusReplyReceiver();

  // Gets a permit when the answer arrives or the sender is dropped.
  const std::shared_ptr<zorl::Notifier>& ready() const { return slot_->ready; }
  std::shared_ptr<const BusReply> answer() const { return slot_->answer.load(); }
  bool sender_dropped() const;

 private:
  std::shared_ptr<detail::BusReplySlot> slot_;
};

struct BusReplyChannel {
  BusReplySender sender;
  BusReplyReceiver receiver;
};

// Fails only when no notifier can be made (out of file descriptors).
zorl::Result<BusReplyChannel> make_bus_reply_channel();

struct BusCommandEntry {
  rpc::BusCommand command;
  BusReplySender reply;
};

enum class PushOutcome { queued, full, power_pending };

class BusQueue {
 public:
  static constexpr std::size_t CAPACITY = 16;

  // Appends, unless CAPACITY entries wait (`full`) or a power operation is
  // pending (`power_pending`); a refused entry is handed back unanswered.
  PushOutcome push(BusCommandEntry& entry);
  // Puts a relax at the front after answering every waiting entry "cancelled
  // by relax".
  void push_relax(BusCommandEntry entry);
  // The oldest waiting entry, if any.
  std::optional<BusCommandEntry> take();
  // Every waiting entry, oldest first; the queue is left empty.
  std::vector<BusCommandEntry> take_all();
  std::size_t size() const;

  // Test-and-set: false when a power operation was already pending.
  bool claim_power();
  void clear_power() { power_pending_.store(false); }
  bool power_pending() const { return power_pending_.load(); }

 private:
  mutable std::mutex lock_;
  std::deque<BusCommandEntry> pending_;
  std::atomic<bool> power_pending_{false};
};

}  // namespace gaitd
