#include "zorl_control/body/feetech/feetech_repeat.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace zorl_control::feetech {

namespace {

// The trace of a read made of several tries: the sums of all of them, the
// time since the first began, the last one's ending.
void fold_into(SyncReadTrace& whole, const SyncReadTrace& last, zorl::Instant started,
               const zorl::Clock& clock) {
  whole.bad_checksums += last.bad_checksums;
  whole.discarded += last.discarded;
  whole.rx_bytes += last.rx_bytes;
  whole.elapsed_us = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - started).count()));
  whole.deadline_exceeded = last.deadline_exceeded;
  whole.complete_but_late = last.complete_but_late;
  whole.request_sent = whole.request_sent || last.request_sent;
}

bool came_short(const io::BusError& error) {
  return std::holds_alternative<io::BusError::ShortRead>(error.kind());
}

// A failed try heard something that made no whole reply: a failed checksum,
// a reply of the wrong length, or bytes beyond its status packets other than
// the echo of its own request (a broken header). A silent device leaves no
// such bytes; a refusal is an answer, not damage.
bool damaged(const io::BusError& error, const KeptReplies& kept, const SyncReadTrace& trace,
             std::size_t asked, std::uint8_t length) {
  if (kept.refused) return false;
  if (trace.bad_checksums > 0 || came_short(error)) return true;
  const std::uint64_t in_packets = kept.packets * (std::uint64_t{length} + 6);
  const std::uint64_t echo = 8 + asked;
  const std::uint64_t rest = trace.rx_bytes > in_packets ? trace.rx_bytes - in_packets : 0;
  return rest != 0 && rest != echo;
}

}  // namespace

io::BusResult<SyncReadResult> sync_read_repeating(FeetechPort& port, std::uint8_t start,
                                                  std::uint8_t length,
                                                  std::span<const std::uint8_t> ids) {
  const zorl::Instant started = port.clock->now();
  SyncReadResult got;
  std::vector<std::uint8_t> asking(ids.begin(), ids.end());
  SyncReadTrace whole;
  whole.address = start;
  whole.length = length;
  for (int tried = 1;; ++tried) {
    KeptReplies kept;
    auto outcome = sync_read_keeping_clean(port, start, length, asking, kept);
    fold_into(whole, port.trace, started, *port.clock);
    const bool repeat =
        !outcome && damaged(outcome.error(), kept, port.trace, asking.size(), length);
    for (auto& [id, data] : outcome ? *outcome : kept.clean) {
      got.insert_or_assign(id, std::move(data));
    }
    // Ask again, in the order asked, only for what is still missing.
    std::erase_if(asking, [&](std::uint8_t id) { return got.contains(id); });
    whole.missing_ids = asking;
    std::ranges::sort(whole.missing_ids);
    if (asking.empty() || !repeat || tried >= BRING_UP_TRIES) {
      port.trace = whole;
      if (!asking.empty()) return std::unexpected(outcome.error());
      return got;
    }
    std::this_thread::sleep_for(BRING_UP_PAUSE);
  }
}

io::BusResult<std::vector<std::uint8_t>> read_registers_repeating(FeetechPort& port,
                                                                  std::uint8_t id,
                                                                  std::uint8_t start,
                                                                  std::uint8_t length) {
  for (int tried = 1;; ++tried) {
    auto data = read_registers(port, id, start, length);
    if (data || !port.unicast_damaged || tried >= BRING_UP_TRIES) return data;
    std::this_thread::sleep_for(BRING_UP_PAUSE);
  }
}

}  // namespace zorl_control::feetech
