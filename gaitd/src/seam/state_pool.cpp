#include "gaitd/seam/state_pool.hpp"

#include <atomic>
#include <utility>

#include "zorl/block_pool.hpp"

namespace gaitd {

struct StatePool::Set {
  struct Entry {
    rpc::RobotState state;
    std::atomic<bool> busy{false};
  };
  explicit Set(std::size_t size) : entries(std::make_unique<Entry[]>(size)), size(size) {}
  std::unique_ptr<Entry[]> entries;
  const std::size_t size;
  std::size_t cursor = 0;  // the taker's only
};

namespace {

// Instead of deleting, gives the state back; holds the set while it is out.
struct GiveBack {
  std::shared_ptr<StatePool::Set> set;
  StatePool::Set::Entry* entry;
  // Release pairs with take()'s acquire: the last reader's reads come first.
  void operator()(rpc::RobotState*) const noexcept {
    entry->busy.store(false, std::memory_order_release);
  }
};

template <class T>
void clear_into(T& member, T& kept) {
  kept.clear();
  member = std::move(kept);
}

}  // namespace

void clear_keeping_capacity(rpc::RobotState& state) {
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

StatePool::StatePool(std::size_t size) : set_(std::make_shared<Set>(size)) {}

std::shared_ptr<rpc::RobotState> StatePool::take() {
  Set& set = *set_;
  for (std::size_t probe = 0; probe < set.size; ++probe) {
    Set::Entry& entry = set.entries[(set.cursor + probe) % set.size];
    if (entry.busy.load(std::memory_order_relaxed)) continue;
    if (entry.busy.exchange(true, std::memory_order_acquire)) continue;
    set.cursor = (set.cursor + probe + 1) % set.size;
    clear_keeping_capacity(entry.state);
    return std::shared_ptr<rpc::RobotState>(&entry.state, GiveBack{set_, &entry},
                                            zorl::PooledAllocator<rpc::RobotState>{});
  }
  return std::make_shared<rpc::RobotState>();
}

}  // namespace gaitd
