/*
 * Hands out robot states whose lists and texts keep their heap buffers from one use to the next,
 * so that filling them again need not allocate. Buffers are reserved once at construction; taking
 * a state clears it and first rescues its theremin sensor text into a side stock, from which
 * take_text serves.
 */
#include "gaitd/seam/state_pool.hpp"

#include <utility>

namespace gaitd {
namespace {

template <class T>
void clear_into(T& member, T& kept) {
  kept.clear();
  member = std::move(kept);
}

}  // namespace

void clear_keeping_capacity(rpc::RobotState& state) {
  // The lists are moved out first because assigning a fresh state would lose their buffers; they
  // are put back empty afterwards.
  auto limited_by = std::move(state.move.limited_by);
  auto policy = std::move(state.policy);
  auto joints = std::move(state.joints);
  auto targets = std::move(state.targets);
  auto velocities = std::move(state.velocities);
  auto currents_ma = std::move(state.currents_ma);
  auto skeleton = std::move(state.skeleton);
  state = rpc::RobotState{};
  clear_into(state.move.limited_by, limited_by);
  clear_into(state.policy, policy);
  clear_into(state.joints, joints);
  clear_into(state.targets, targets);
  clear_into(state.velocities, velocities);
  clear_into(state.currents_ma, currents_ma);
  clear_into(state.skeleton, skeleton);
}

StatePool::StatePool(std::size_t size) : StatePool(size, StateRoom{}) {}

StatePool::StatePool(std::size_t size, StateRoom room)
    : states_(size, [room](rpc::RobotState& state) {
        state.move.limited_by.reserve(room.limits);
        for (auto* list : {&state.joints, &state.targets, &state.velocities, &state.currents_ma}) {
          list->reserve(room.joints);
        }
        state.skeleton.reserve(room.skeleton);
      }) {
  texts_.resize(size);
  for (auto& text : texts_) text.reserve(room.text);
}

std::shared_ptr<rpc::RobotState> StatePool::take() {
  auto state = states_.take();
  // The size check keeps push_back within the stock's capacity, so it never reallocates; a text
  // beyond that is simply cleared with its state.
  if (state->theremin && state->theremin->sensor && texts_.size() < texts_.capacity()) {
    texts_.push_back(std::move(*state->theremin->sensor));
  }
  clear_keeping_capacity(*state);
  return state;
}

std::string StatePool::take_text() {
  // An empty stock gives a plain string with no reserved room.
  if (texts_.empty()) return {};
  std::string text = std::move(texts_.back());
  texts_.pop_back();
  text.clear();
  return text;
}

}  // namespace gaitd
