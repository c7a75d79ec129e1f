/*
 * Collects the equal-length replies of one sync read in a single byte buffer, in order of arrival,
 * with a table from servo ID to position. Call start before storing; it drops the earlier replies.
 */
#include "zorl_control/body/feetech/sync_read_replies.hpp"

#include <algorithm>

namespace zorl_control::feetech {

void SyncReadReplies::start(std::uint8_t length, std::size_t count) {
  bytes_.clear();
  bytes_.reserve(std::size_t{length} * count);
  slot_.fill(0);
  length_ = length;
  count_ = 0;
}

// The first reply of an ID wins; duplicates and wrong lengths are dropped silently. Slots count
// from 1 because 0 means no reply.
void SyncReadReplies::store(std::uint8_t id, std::span<const std::uint8_t> data) {
  if (slot_[id] != 0 || data.size() != length_) return;
  slot_[id] = static_cast<std::uint16_t>(++count_);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

// With length 2, slot 3 starts at byte 4. The span is valid until the next start or store.
std::span<const std::uint8_t> SyncReadReplies::at(std::uint8_t id) const {
  if (slot_[id] == 0) return {};
  return std::span(bytes_).subspan(std::size_t{slot_[id] - 1u} * length_, length_);
}

SyncReadResult SyncReadReplies::by_id() const {
  SyncReadResult out;
  for (std::size_t id = 0; id < slot_.size(); ++id) {
    if (slot_[id] == 0) continue;
    const auto data = at(static_cast<std::uint8_t>(id));
    out.emplace(static_cast<std::uint8_t>(id), std::vector<std::uint8_t>(data.begin(), data.end()));
  }
  return out;
}

}  // namespace zorl_control::feetech
