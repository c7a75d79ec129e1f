#pragma once
// The one block a parse lays the containers of its tree into (see
// json/storage.hpp). While a ParseBlock lives, container storage taken on
// its thread comes from the block, as long as it has room; past that, and
// on every other thread, storage comes from the heap as usual. One per
// thread at a time: a second one on the same thread takes nothing.
#include <json/storage.hpp>

#include <cstddef>

namespace json::detail {

// What one container's items of `bytes` take of a block.
constexpr std::size_t block_footprint(std::size_t bytes) {
  constexpr std::size_t kHeader = kItemAlignment;  // the owner of the items
  return kHeader + (bytes + kItemAlignment - 1) / kItemAlignment * kItemAlignment;
}

class ParseBlock {
 public:
  // Room for `containers` containers whose footprints add up to `bytes`.
  ParseBlock(std::size_t bytes, std::size_t containers);
  // Leaves the block to the containers taken from it; frees it when none were.
  ~ParseBlock();
  ParseBlock(const ParseBlock&) = delete;
  ParseBlock& operator=(const ParseBlock&) = delete;

 private:
  std::size_t planned_;
  bool active_ = false;
};

}  // namespace json::detail
