#pragma once
// One robot state as the control loop publishes it on `state_tx`: the shared
// immutable RobotState, the instant it was published, and its `robot.state`
// notification line, formatted once, by the first subscriber that forwards
// it, and then shared by every other. A state that no subscriber forwards is
// never formatted.
//
// Immutable but for that line; every member function is safe from any
// thread at the same time.
#include <memory>
#include <mutex>
#include <string>

#include "rpc/robot_state.hpp"
#include "zorl/clock.hpp"

namespace gaitd {

class PublishedState {
 public:
  PublishedState(std::shared_ptr<const rpc::RobotState> state, zorl::Instant published_at)
      : state_(std::move(state)), published_at_(published_at) {}

  const std::shared_ptr<const rpc::RobotState>& state() const { return state_; }
  zorl::Instant published_at() const { return published_at_; }
  // {"jsonrpc":"2.0","method":"robot.state","params":{...}} and a line feed.
  const std::string& line() const;

 private:
  const std::shared_ptr<const rpc::RobotState> state_;
  const zorl::Instant published_at_;
  mutable std::once_flag formatted_;
  mutable std::string line_;
};

}  // namespace gaitd
