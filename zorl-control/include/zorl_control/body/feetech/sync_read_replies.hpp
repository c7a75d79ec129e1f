#pragma once
// The replies of a Sync Read by device ID: as a map for the callers off the
// control tick, and in room kept from read to read for the telemetry cycle.
//
// A plain value, owned by whoever reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace zorl_control::feetech {

using SyncReadResult = std::map<std::uint8_t, std::vector<std::uint8_t>>;

// The replies of one Sync Read by device ID, in room made once and kept from
// read to read: once it has held as many replies as a read brings, taking
// another read's replies allocates nothing. The telemetry cycle's form.
class SyncReadReplies {
 public:
  // Forgets every reply; the next ones carry `length` bytes each, and room
  // for `count` of them is made.
  void start(std::uint8_t length, std::size_t count);
  // `data` must be `length` bytes; an ID is stored once.
  void store(std::uint8_t id, std::span<const std::uint8_t> data);

  bool contains(std::uint8_t id) const { return slot_[id] != 0; }
  // Empty when the ID did not answer.
  std::span<const std::uint8_t> at(std::uint8_t id) const;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // A copy by ID, for the callers off the control tick.
  SyncReadResult by_id() const;

 private:
  std::vector<std::uint8_t> bytes_;
  // One more than the reply's place in `bytes_`, 0 for none.
  std::array<std::uint16_t, 256> slot_{};
  std::uint8_t length_ = 0;
  std::size_t count_ = 0;
};

}  // namespace zorl_control::feetech
