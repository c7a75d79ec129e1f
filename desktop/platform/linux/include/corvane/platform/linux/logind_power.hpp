#pragma once
// Keep-awake through a logind inhibitor lock ("idle:sleep", mode "block"),
// held as the file descriptor logind hands out and released by closing it.
// Fails when the system bus or logind cannot be reached. Any thread.

#include <mutex>

#include "corvane/platform/desktop_services.hpp"

namespace corvane::platform::linux_desktop {

class LogindPower final : public Power {
 public:
  ~LogindPower() override { release(); }
  Result<void> keep_awake(bool display) override;
  void release() override;

 private:
  std::mutex mutex_;
  int inhibitor_ = -1;
  bool display_ = false;
};

}  // namespace corvane::platform::linux_desktop
