/*
 * Words two pieces of system output: an uptime split into days, hours and minutes, and an optional
 * remark on a log reply.
 */
#include <gaitctl/commands/system/system_text.hpp>

#include <fmt/format.h>

namespace gaitctl::commands {

std::string uptime_text(std::uint64_t seconds) {
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t hours = seconds % 86400 / 3600;
  // Leftover seconds are dropped, not rounded: 90061 gives 1d 1h 1m, 3600 gives 1h 0m and 59 gives
  // 0m.
  const std::uint64_t minutes = seconds % 3600 / 60;
  if (seconds >= 86400) return fmt::format("{}d {}h {}m", days, hours, minutes);
  if (seconds >= 3600) return fmt::format("{}h {}m", hours, minutes);
  return fmt::format("{}m", minutes);
}

std::optional<std::string> logs_note(const rpc::LogsResult& logs, std::int32_t boot) {
  // Tested before truncated, so an empty reply gets this text whatever that flag says.
  if (logs.lines.empty()) {
    return fmt::format(
        "no lines for {} in boot {} — it may not have run then. `systemctl status {}` says "
        "whether it is running now.",
        logs.unit, boot, logs.unit);
  }
  if (logs.truncated) {
    return fmt::format(
        "note: older lines were dropped to fit one reply. For more, `journalctl -u {} "
        "--boot={}`.",
        logs.unit, boot);
  }
  return std::nullopt;
}

}  // namespace gaitctl::commands
