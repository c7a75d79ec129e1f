#include <json/storage.hpp>

#include "parse_block.hpp"

#include <atomic>
#include <cstring>
#include <limits>

namespace json::detail {

namespace {

// A parse's block: this count, then the containers' items, each behind the
// address of its block (null for items on the heap of their own).
struct Block {
  // Containers still holding items here. While the block is being filled it
  // also holds kBuilding, so that early releases never bring it to zero.
  std::atomic<std::size_t> live;
};

constexpr std::size_t kBuilding = std::numeric_limits<std::size_t>::max() / 2;
constexpr std::size_t kHeader = block_footprint(0);
static_assert(sizeof(Block) % kItemAlignment == 0);

struct Filling {
  Block* block = nullptr;
  std::byte* next = nullptr;
  std::byte* end = nullptr;
  std::size_t handed = 0;
};

thread_local Filling filling;

void* behind_header(std::byte* at, Block* owner) {
  std::memcpy(at, &owner, sizeof owner);
  return at + kHeader;
}

void drop(Block* block, std::size_t containers) {
  if (block->live.fetch_sub(containers, std::memory_order_acq_rel) == containers) {
    block->~Block();
    ::operator delete(block);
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

ParseBlock::ParseBlock(std::size_t bytes) {
  Filling& f = filling;
  if (f.block != nullptr || bytes == 0) return;
  auto* at = static_cast<std::byte*>(::operator new(sizeof(Block) + bytes));
  f.block = new (at) Block{kBuilding};
  f.next = at + sizeof(Block);
  f.end = f.next + bytes;
  f.handed = 0;
  active_ = true;
}

ParseBlock::~ParseBlock() {
  if (!active_) return;
  Filling& f = filling;
  Block* const block = f.block;
  const std::size_t handed = f.handed;
  f = Filling{};
  drop(block, kBuilding - handed);
}

}  // namespace json::detail
