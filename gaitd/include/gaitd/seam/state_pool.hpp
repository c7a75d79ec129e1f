#pragma once
// The robot states the loop publishes, taken from a fixed set and used again
// once no reader holds them, so a tick builds its state without touching the
// heap: every list has its room from the start and keeps it from use to use.
//
// A state handed out is the taker's to fill until it publishes it; after that
// it is immutable like any other, and it returns to the pool only when its
// last reference goes (a subscriber may hold an old one as long as it likes).
// The set outlives the pool while any state is held. Taking is for one thread
// (the control thread); letting go happens on any. When every state is held,
// a fresh one comes from the heap.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gaitd/seam/reuse_pool.hpp"
#include "rpc/robot_state.hpp"

namespace gaitd {

// How many entries each list of a state holds at most.
struct StateRoom {
  std::size_t joints = 0;    // joints, targets, velocities, currents
  std::size_t limits = 0;    // the move state's limit names
  std::size_t skeleton = 0;  // poses
  std::size_t text = 0;      // bytes of the theremin's sensor text
};

class StatePool {
 public:
  // States with no room reserved; they get it on first use.
  explicit StatePool(std::size_t size);
  StatePool(std::size_t size, StateRoom room);

  // A state as a default-made one reads, its lists empty but not shrunk.
  std::shared_ptr<rpc::RobotState> take();
  // An empty text with room, for the state being filled (its theremin's
  // sensor text): one made with the pool, or one a state coming back held; a
  // text without capacity when none is kept.
  std::string take_text();

 private:
  ReusePool<rpc::RobotState> states_;
  std::vector<std::string> texts_;  // room for one a state
};

// Every member back to its default, the lists cleared with their capacity kept.
void clear_keeping_capacity(rpc::RobotState& state);

}  // namespace gaitd
