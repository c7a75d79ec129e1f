#pragma once
// What the rest of the daemon sees of the native Feetech bus without touching it.
#include <cstdint>
#include <vector>

namespace zorl_control::feetech {

// The account of one Sync Read, rewritten by every Sync Read on a port. A port
// that has done none holds all zeros, no IDs and every flag false.
struct SyncReadTrace {
  std::uint8_t address = 0;
  std::uint8_t length = 0;
  std::vector<std::uint8_t> missing_ids;  // ascending
  std::uint64_t bad_checksums = 0;
  std::uint64_t discarded = 0;  // checksum failures included
  std::uint64_t elapsed_us = 0;
  std::uint64_t rx_bytes = 0;
  bool deadline_exceeded = false;
  bool complete_but_late = false;
  bool request_sent = false;
  bool partial_received = false;

  bool operator==(const SyncReadTrace&) const = default;
};

// A copy of the bus's observable state, owned by the caller. The native bus
// fills it; other bodies have none.
struct FeetechSnapshot {
  SyncReadTrace sync;
};

}  // namespace zorl_control::feetech
