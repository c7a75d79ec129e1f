#pragma once
// Reboot or power-off of the robot, scheduled through the service manager a
// few seconds ahead so that the operator's reply still gets out: the
// scheduler program is run with "--quiet --collect --on-active=3s
// --timer-property=AccuracySec=1s /usr/bin/systemctl {action}" and waited for.
// The scheduler dies with the thread that waits for it.
#include <asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "zorl/error.hpp"

namespace gaitd::commissioning {

inline constexpr int POWER_DELAY_SECONDS = 3;

// `action` is the systemctl verb, "reboot" or "poweroff". Fails with "cannot
// schedule Zero power request: {error}" when the program cannot be started,
// or "Zero power request failed: {its standard error}" when it exits with
// another status than 0.
// Blocks the calling thread until the scheduler exits. Any thread.
zorl::Result<void> schedule_power_action(const std::filesystem::path& systemd_run,
                                         std::string_view action);

// The same on a helper thread of its own, so that the caller's event loop
// goes on serving its other connections meanwhile; resumes on the caller's
// executor. Fails as above, or when no thread or wake-up can be made.
asio::awaitable<zorl::Result<void>> schedule_power_action_aside(std::filesystem::path systemd_run,
                                                                std::string action);

}  // namespace gaitd::commissioning
