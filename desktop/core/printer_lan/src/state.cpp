#include "corvane/printer_lan/state.hpp"

#include <algorithm>
#include <vector>

namespace corvane::printer_lan {

bool safe_identifier(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::ranges::all_of(text, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

void bind_account(const platform::ManagedStates& states, std::optional<std::string_view> account) {
  const auto state = states.find<PrinterLanState>();
  if (!state) return;
  std::map<std::string, std::shared_ptr<PrinterSession>> dropped;
  state->bridge.with([&](Bridge& bridge) {
    bridge.account = account && safe_identifier(*account) ? std::optional<std::string>(*account)
                                                          : std::nullopt;
    bridge.verified_fingerprint.reset();
    dropped.swap(bridge.sessions);
  });
  // Closing wakes the sessions' tasks; that happens outside the lock they may want.
  for (const auto& [id, session] : dropped) session->close();
}

}  // namespace corvane::printer_lan
