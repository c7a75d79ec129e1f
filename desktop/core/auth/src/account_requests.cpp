#include "corvane/auth/states.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "corvane/auth/account_proxy.hpp"

namespace corvane::auth {
namespace {

// An unclaimed reservation this old is given up when the next one is made.
constexpr std::chrono::seconds account_reservation_lifetime{120};

bool reservation_stale(const Reservation& reservation, std::chrono::steady_clock::time_point now) {
  return reservation.waiter && std::chrono::duration_cast<std::chrono::seconds>(
                                   now - reservation.reserved_at) >= account_reservation_lifetime;
}

}  // namespace

Result<void> AccountRequests::reserve(const std::string& id) {
  const auto now = clock();
  const auto reserved = reservations.with([&](auto& map) {
    std::erase_if(map, [&](const auto& entry) { return reservation_stale(entry.second, now); });
    if (map.contains(id)) return false;
    CancelWriter trigger;
    auto waiter = trigger.watcher();
    map.emplace(id, Reservation{std::move(trigger), std::move(waiter), now});
    return true;
  });
  if (!reserved) return corvane::fail("无法登记账号请求");
  if (!*reserved) return corvane::fail("账号请求标识重复");
  return {};
}

Result<void> AccountRequests::cancel(const std::string& id) {
  const bool locked = reservations.with([&](auto& map) {
    const auto it = map.find(id);
    if (it == map.end()) return;
    it->second.trigger.reset();
    if (it->second.waiter) map.erase(it);
  });
  if (!locked) return corvane::fail("无法取消账号请求");
  return {};
}

Result<CancelWatcher> AccountRequests::claim(const std::string& id) {
  const auto claimed =
      reservations.with([&](auto& map) -> std::optional<CancelWatcher> {
        const auto it = map.find(id);
        if (it == map.end() || !it->second.waiter) return std::nullopt;
        return std::exchange(it->second.waiter, std::nullopt);
      });
  if (!claimed) return corvane::fail("无法读取账号请求");
  if (!*claimed) return corvane::fail(account_request::cancelled);
  return std::move(**claimed);
}

Result<void> AccountRequests::release(const std::string& id) {
  if (!reservations.with([&](auto& map) { map.erase(id); }))
    return corvane::fail("无法释放账号请求");
  return {};
}

}  // namespace corvane::auth
