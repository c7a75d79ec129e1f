#pragma once
// A cell holding one shared immutable value, or none, that any thread reads
// and any thread replaces.
//
// Readers never lock and never make a writer wait; a writer never waits for
// readers. A reader gets its own counted reference and keeps the value as long
// as it likes; a replaced value is freed when its last reference goes.
//
// Why not std::atomic<std::shared_ptr>: libstdc++ 12 guards it with a spin bit
// that a preempted reader holds against the writer, and its load drops that bit
// with relaxed order, which ThreadSanitizer rightly reports as a data race.
//
// Every member function is safe from any thread at the same time; only the
// destructor needs the cell to be out of use.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "zorl/block_pool.hpp"

namespace zorl {
namespace detail {

// The untyped core. One word packs the current node's address (low 48 bits,
// all a user-space address needs on x86-64 and aarch64 Linux) with the number
// of readers copying out of that node at this moment (high 16 bits).
class SplitCountCell {
 public:
  struct Node {
    virtual ~Node() = default;
    // Called once the cell and every borrower are done with the node.
    virtual void release() { delete this; }
    // Borrows handed over by the writer that took this node out, less those
    // given back since; the node is freed when the balance returns to zero.
    std::atomic<std::int64_t> handed_over{0};
  };

  SplitCountCell() = default;
  ~SplitCountCell();
  SplitCountCell(const SplitCountCell&) = delete;
  SplitCountCell& operator=(const SplitCountCell&) = delete;

  // Pins the current node (null when the cell is empty) until give_back.
  Node* borrow() const;
  void give_back(Node* node) const;

  // Installs `next` (null empties the cell). The caller may still read the old
  // node, then must pass the result to retire().
  struct Taken {
    Node* node;
    std::int64_t borrows;
  };
  Taken swap(Node* next);
  static void retire(Taken taken);

 private:
  mutable std::atomic<std::uintptr_t> word_{0};
};

}  // namespace detail

template <class T>
class SwapCell {
 public:
  SwapCell() = default;
  explicit SwapCell(std::shared_ptr<const T> initial) { store(std::move(initial)); }

  // The current value, or null when the cell is empty.
  std::shared_ptr<const T> load() const {
    detail::SplitCountCell::Node* node = core_.borrow();
    if (node == nullptr) return nullptr;
    std::shared_ptr<const T> value = static_cast<TypedNode*>(node)->share();
    core_.give_back(node);
    return value;
  }

  // Replaces the value; null empties the cell (no node, so emptying and taking
  // cost no allocation). The node comes from a block pool, so a value shared
  // from a pool of its own is stored every tick without touching the heap.
  void store(std::shared_ptr<const T> value) {
    detail::SplitCountCell::retire(
        core_.swap(value ? SharedNode::make(std::move(value)) : nullptr));
  }

  // Replaces the value with a new T built from `args`, in one block of a
  // pool, which is reused once the value's last reader lets go.
  template <class... Args>
  void emplace(Args&&... args) {
    detail::SplitCountCell::retire(core_.swap(OwnedNode::make(std::forward<Args>(args)...)));
  }

  // Replaces the value and returns the one it replaced.
  std::shared_ptr<const T> exchange(std::shared_ptr<const T> value) {
    auto taken = core_.swap(value ? SharedNode::make(std::move(value)) : nullptr);
    std::shared_ptr<const T> old;
    if (taken.node != nullptr) old = static_cast<TypedNode*>(taken.node)->share();
    detail::SplitCountCell::retire(taken);
    return old;
  }

  void reset() { store(nullptr); }

 private:
  struct OwnedNode;

 public:
  // A value built ahead of time into a node of its own, for a writer that
  // must not allocate when it publishes: `install` puts it in the cell.
  // Dropped unused, it is freed.
  class Staged {
   public:
    Staged() = default;
    Staged(Staged&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    Staged& operator=(Staged&& other) noexcept {
      if (this != &other) {
        drop();
        node_ = std::exchange(other.node_, nullptr);
      }
      return *this;
    }
    ~Staged() { drop(); }

   private:
    friend class SwapCell;
    explicit Staged(detail::SplitCountCell::Node* node) : node_(node) {}
    void drop() {
      if (node_ != nullptr) std::exchange(node_, nullptr)->release();
    }
    detail::SplitCountCell::Node* node_ = nullptr;
  };

  template <class... Args>
  static Staged stage(Args&&... args) {
    return Staged(OwnedNode::make(std::forward<Args>(args)...));
  }

  // Replaces the value with the staged one, which is used up; a staged
  // value that was moved from empties the cell.
  void install(Staged staged) {
    detail::SplitCountCell::retire(core_.swap(std::exchange(staged.node_, nullptr)));
  }

 private:
  struct TypedNode : detail::SplitCountCell::Node {
    virtual std::shared_ptr<const T> share() const = 0;
  };

  // A value that is shared elsewhere too.
  struct SharedNode final : TypedNode {
    explicit SharedNode(std::shared_ptr<const T> v) : value(std::move(v)) {}
    static SharedNode* make(std::shared_ptr<const T> v) {
      return new (blocks().take()) SharedNode(std::move(v));
    }
    std::shared_ptr<const T> share() const override { return value; }
    void release() override {
      this->~SharedNode();
      blocks().give_back(this);
    }
    static detail::BlockPool& blocks() {
      return detail::block_pool<sizeof(SharedNode), alignof(SharedNode)>();
    }
    const std::shared_ptr<const T> value;
  };

  // A value that lives in the node's own block. The node keeps itself alive
  // until release; readers' references keep the block after that.
  struct OwnedNode final : TypedNode {
    template <class... Args>
    explicit OwnedNode(Args&&... args) : value(std::forward<Args>(args)...) {}

    template <class... Args>
    static OwnedNode* make(Args&&... args) {
      // From a block pool: a cell replaced every tick costs no allocation.
      auto node = std::allocate_shared<OwnedNode>(PooledAllocator<OwnedNode>{},
                                                  std::forward<Args>(args)...);
      node->self = node;
      return node.get();
    }
    std::shared_ptr<const T> share() const override {
      return std::shared_ptr<const T>(self, &value);
    }
    void release() override {
      auto last = std::move(self);  // may free this node on leaving
    }

    const T value;
    std::shared_ptr<OwnedNode> self;
  };

  detail::SplitCountCell core_;
};

}  // namespace zorl
