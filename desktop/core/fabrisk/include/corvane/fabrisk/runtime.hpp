#pragma once
// The workbench service's managed state as start-up creates it: no service
// in the slot, no account, session counter 0, Basic authentication not yet
// accepted by the main web view. Its three handles are shared so that a
// clean-up task can outlive the window that started it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/guarded.hpp"

namespace corvane::fabrisk {

struct RunningService;  // the started service process and what it reported

struct SessionRecord {
  std::optional<std::string> account;
  std::uint64_t counter = 0;
};

struct Runtime {
  static constexpr std::string_view state_name = "fabrisk::Runtime";
  std::shared_ptr<Guarded<std::shared_ptr<RunningService>>> slot =
      std::make_shared<Guarded<std::shared_ptr<RunningService>>>();
  std::shared_ptr<Guarded<SessionRecord>> session = std::make_shared<Guarded<SessionRecord>>();
  std::shared_ptr<std::atomic<bool>> basic_auth_ready = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvane::fabrisk
