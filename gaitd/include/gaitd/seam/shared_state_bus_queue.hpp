#pragma once
// The queue of commissioning bus commands waiting for the control thread,
// which owns the bus, and the way each answer travels back.
//
// The `robot.busCommand` handler pushes; the commissioning service takes. The
// lock is held only for one push or take, never while waiting. Any thread.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "rpc/bus_command.hpp"
#include "rpc/envelope.hpp"
#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"

namespace gaitd {

// One answer, given once by the commissioning service; the waiting handler
// is woken through `ready`.
struct BusCommandReply {
  zorl::SwapCell<rpc::Response> response;
  std::shared_ptr<zorl::Notifier> ready;
};

struct PendingBusCommand {
  rpc::BusCommand command;
  std::optional<rpc::Id> id;
  std::shared_ptr<BusCommandReply> reply;
};

class BusQueue {
 public:
  static constexpr std::size_t CAPACITY = 16;

  // False when CAPACITY commands already wait; the command is then not queued.
  bool try_push(PendingBusCommand command);
  // The oldest waiting command, if any.
  std::optional<PendingBusCommand> take();
  std::size_t size() const;

  // Set once a reboot or power-off is scheduled: new movement is refused.
  void set_power_pending();
  bool power_pending() const;

 private:
  mutable std::mutex lock_;
  std::deque<PendingBusCommand> pending_;
  bool power_pending_ = false;
};

}  // namespace gaitd
