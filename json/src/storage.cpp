#include <json/storage.hpp>

#include "parse_block.hpp"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace json::detail {

namespace {

// A parse's block: this head, then the containers' items, each behind the
// address of its block (null for items on the heap of their own).
struct Block {
  // Containers still holding items here, counted from those the parse
  // planned, so that filling the block counts nothing.
  std::atomic<std::size_t> live;
  std::size_t room;  // bytes after the head
};

constexpr std::size_t kHeader = block_footprint(0);
static_assert(sizeof(Block) % kItemAlignment == 0);

// A line's block is kept for the thread's next parse when it is this small.
constexpr std::size_t kKeepRoom = 64 * 1024;

struct Filling {
  Block* block = nullptr;
  std::byte* next = nullptr;
  std::byte* end = nullptr;
  std::size_t handed = 0;
};

thread_local Filling filling;

// Set once the thread's spare is gone at its exit: a tree released later
// on the thread frees its block.
thread_local bool spare_gone = false;

// The block last released on this thread, for the next parse to fill.
struct Spare {
  Block* block = nullptr;
  Spare() = default;
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;
  ~Spare() {
    ::operator delete(block);
    spare_gone = true;
  }
};

thread_local Spare spare;

void retire(Block* block) {
  if (!spare_gone && block->room <= kKeepRoom) {
    Spare& s = spare;
    if (s.block == nullptr || s.block->room < block->room) std::swap(s.block, block);
  }
  ::operator delete(block);
}

void* behind_header(std::byte* at, Block* owner) {
  std::memcpy(at, &owner, sizeof owner);
  return at + kHeader;
}

void drop(Block* block, std::size_t containers) {
  // Whoever holds every container left holds the block alone: no other
  // thread can be counting at the same time.
  if (block->live.load(std::memory_order_acquire) == containers ||
      block->live.fetch_sub(containers, std::memory_order_acq_rel) == containers) {
    retire(block);
  }
}

}  // namespace

void* allocate_items(std::size_t bytes) {
  Filling& f = filling;
  const std::size_t footprint = block_footprint(bytes);
  if (f.block != nullptr && static_cast<std::size_t>(f.end - f.next) >= footprint) {
    std::byte* at = f.next;
    f.next += footprint;
    ++f.handed;
    return behind_header(at, f.block);
  }
  return behind_header(static_cast<std::byte*>(::operator new(footprint)), nullptr);
}

void release_items(void* items) noexcept {
  std::byte* at = static_cast<std::byte*>(items) - kHeader;
  Block* owner = nullptr;
  std::memcpy(&owner, at, sizeof owner);
  if (owner == nullptr) {
    ::operator delete(at);
    return;
  }
  drop(owner, 1);
}

ParseBlock::ParseBlock(std::size_t bytes, std::size_t containers) : planned_(containers) {
  Filling& f = filling;
  if (f.block != nullptr || containers == 0) return;
  Block* block = nullptr;
  if (Spare& s = spare; !spare_gone && s.block != nullptr && s.block->room >= bytes) {
    block = std::exchange(s.block, nullptr);
  } else {
    block = new (::operator new(sizeof(Block) + bytes)) Block{{}, bytes};
  }
  block->live.store(containers, std::memory_order_relaxed);
  auto* const items = reinterpret_cast<std::byte*>(block + 1);
  f = Filling{block, items, items + bytes, 0};
  active_ = true;
}

ParseBlock::~ParseBlock() {
  if (!active_) return;
  Filling& f = filling;
  Block* const block = f.block;
  const std::size_t handed = f.handed;
  f = Filling{};
  // Fewer taken than planned only when building stopped early.
  if (handed < planned_) drop(block, planned_ - handed);
}

}  // namespace json::detail
