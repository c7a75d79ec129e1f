#pragma once
// The printer LAN bridge's shared state and its binding to the signed-in
// account. One `PrinterLanState` per program, managed by type; its lock is
// held only for short, non-waiting steps.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/guarded.hpp"
#include "corvane/platform/managed_states.hpp"

namespace corvane::printer_lan {

// One printer session; shared by the session table and the tasks working on
// it. Closing is once and for all.
class PrinterSession {
 public:
  void close() { closed_.store(true); }
  bool closed() const { return closed_.load(); }

 private:
  std::atomic<bool> closed_{false};
};

struct Bridge {
  std::optional<std::string> account;
  std::optional<std::string> verified_fingerprint;
  std::map<std::string, std::shared_ptr<PrinterSession>> sessions;
};

struct PrinterLanState {
  static constexpr std::string_view state_name = "PrinterLanState";
  Guarded<Bridge> bridge;
};

// 1 to 128 ASCII letters, digits, "-" and "_".
bool safe_identifier(std::string_view text);

// Binds the bridge to `account` when it is a safe identifier, to no account
// otherwise; forgets the verified fingerprint and closes every open session.
// Does nothing when the state is not managed or its lock is broken.
void bind_account(const platform::ManagedStates& states, std::optional<std::string_view> account);

}  // namespace corvane::printer_lan
