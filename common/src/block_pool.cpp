#include "zorl/block_pool.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zorl::detail {
namespace {

constexpr std::size_t NOT_POOLED = std::numeric_limits<std::size_t>::max();

std::size_t& slot_of(void* block, std::size_t header) {
  return *reinterpret_cast<std::size_t*>(static_cast<std::byte*>(block) - header);
}

}  // namespace

BlockPool::BlockPool(std::size_t size, std::size_t align)
    : size_(size),
      align_(std::max(align, alignof(std::max_align_t))),
      header_(std::max(align_, sizeof(std::size_t))),
      slots_(std::make_unique<Slot[]>(POOL_SLOTS)) {}

void* BlockPool::make_block(std::size_t slot) const {
  auto* raw = static_cast<std::byte*>(::operator new(header_ + size_, std::align_val_t(align_)));
  void* block = raw + header_;
  slot_of(block, header_) = slot;
  return block;
}

void* BlockPool::take() {
  // Only slots with a block are looked at, starting where the last taker
  // left off: the slots just behind it are the ones most likely still busy.
  const std::size_t made = std::min(claimed_.load(std::memory_order_acquire), POOL_SLOTS);
  if (made > 0) {
    const std::size_t start = cursor_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t probe = 0; probe < made; ++probe) {
      Slot& slot = slots_[(start + probe) % made];
      if (!slot.busy.load(std::memory_order_relaxed)) {
        // Acquire pairs with the release of the last give_back, so the
        // block's address, written by the slot's first taker, is seen.
        if (!slot.busy.exchange(true, std::memory_order_acquire)) return slot.block;
      }
    }
  }
  // Every block is out: the next slot gets one, for good. A slot is busy
  // from the start, so nobody takes it before its block is there.
  const std::size_t next = claimed_.fetch_add(1, std::memory_order_acq_rel);
  if (next >= POOL_SLOTS) return make_block(NOT_POOLED);
  slots_[next].block = make_block(next);
  return slots_[next].block;
}

void BlockPool::give_back(void* block) noexcept {
  if (block == nullptr) return;
  const std::size_t slot = slot_of(block, header_);
  if (slot == NOT_POOLED) {
    ::operator delete(static_cast<std::byte*>(block) - header_, std::align_val_t(align_));
    return;
  }
  slots_[slot].busy.store(false, std::memory_order_release);
}

}  // namespace zorl::detail
