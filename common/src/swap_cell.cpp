#include "zorl/swap_cell.hpp"

#include <cstdio>
#include <cstdlib>

namespace zorl::detail {
namespace {

constexpr int kCountShift = 48;
constexpr std::uintptr_t kOneBorrow = std::uintptr_t{1} << kCountShift;
constexpr std::uintptr_t kAddressMask = kOneBorrow - 1;

static_assert(sizeof(std::uintptr_t) == 8, "the cell packs a count above a 48-bit address");

SplitCountCell::Node* node_of(std::uintptr_t word) {
  return reinterpret_cast<SplitCountCell::Node*>(word & kAddressMask);
}

std::int64_t borrows_of(std::uintptr_t word) {
  return static_cast<std::int64_t>(word >> kCountShift);
}

}  // namespace

SplitCountCell::~SplitCountCell() {
  if (Node* node = node_of(word_.load(std::memory_order_acquire))) node->release();
}

SplitCountCell::Node* SplitCountCell::borrow() const {
  // Acquire pairs with the writer's swap, so the node's value is visible. On
  // an empty cell the count means nothing: the next swap overwrites it and
  // retire() ignores it, so there is nothing to give back.
  return node_of(word_.fetch_add(kOneBorrow, std::memory_order_acquire));
}

void SplitCountCell::give_back(Node* node) const {
  std::uintptr_t current = word_.load(std::memory_order_relaxed);
  // Nodes are never stored twice and cannot be freed while borrowed, so an
  // equal address means the same installation and our borrow is still here.
  while (node_of(current) == node) {
    if (word_.compare_exchange_weak(current, current - kOneBorrow, std::memory_order_release,
                                    std::memory_order_relaxed)) {
      return;
    }
  }
  // A writer took the node out with our borrow counted; settle with it.
  if (node->handed_over.fetch_sub(1, std::memory_order_acq_rel) == 1) node->release();
}

SplitCountCell::Taken SplitCountCell::swap(Node* next) {
  const auto address = reinterpret_cast<std::uintptr_t>(next);
  if ((address & ~kAddressMask) != 0) {
    std::fputs("swap cell: a heap address does not fit in 48 bits\n", stderr);
    std::abort();
  }
  const std::uintptr_t old = word_.exchange(address, std::memory_order_acq_rel);
  return {node_of(old), borrows_of(old)};
}

void SplitCountCell::retire(Taken taken) {
  if (taken.node == nullptr) return;
  const std::int64_t balance =
      taken.node->handed_over.fetch_add(taken.borrows, std::memory_order_acq_rel) + taken.borrows;
  if (balance == 0) taken.node->release();
}

}  // namespace zorl::detail
