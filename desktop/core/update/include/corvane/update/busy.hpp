#pragma once
// One installer operation at a time: a download, a `pending_update` look-up
// or an installer start. The flag lives for the process only. Any thread.

#include <atomic>
#include <utility>

#include "corvane/error.hpp"

namespace corvane::update {

inline constexpr const char* update_busy = "更新包正在准备或安装，请稍后重试";

// True while an installer operation runs; changed only by `claim_busy` and
// the end of its claim.
inline std::atomic<bool> BUSY{false};

// Holds `BUSY` until it goes, however the operation ended.
class BusyClaim {
 public:
  BusyClaim(BusyClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  BusyClaim& operator=(BusyClaim&&) = delete;
  ~BusyClaim() {
    if (held_) BUSY.store(false);
  }

 private:
  friend Result<BusyClaim> claim_busy();
  explicit BusyClaim(bool held) : held_(held) {}
  bool held_ = false;
};

// Claims `BUSY`; fails with `update_busy` while another claim holds it.
Result<BusyClaim> claim_busy();

}  // namespace corvane::update
