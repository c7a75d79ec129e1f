#pragma once
// Handing the program over to a prepared installer: only while the page's
// latest snapshot is fresh and idle with its hand-off frozen, and only for
// the published candidate of the expected version, re-verified on disk.
// Runs on a blocking worker thread (it reads and hashes the installer); the
// caller has checked the calling page on the UI thread already.

#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"
#include "corvane/update/installer_state.hpp"

namespace corvane::update {

inline constexpr const char* automatic_install_refused = "请在配套更新中确认安装";
inline constexpr const char* install_unconfirmed = "无法核实安装状态，请重新检查";
inline constexpr const char* installer_not_started = "启动安装程序失败：";

// The installer's command line after its path: silent update, restart the
// program, and wait for this process (`pid`) to end first.
std::vector<std::string> installer_switches(long pid);

// Claims `BUSY`, waits for idle, re-verifies the installer at `path`, checks
// idle again and the candidate under the activity lock, starts the
// installer, marks `installing` and asks the program to exit. Fails with
// `update_busy`, `update_state_unavailable`, the idle rule's messages, those
// of `read_prepared_record`, `candidate_changed` or `installer_not_started`
// + the system's description; a refusal changes nothing.
Result<void> start_installer(host::Host& app, InstallerUpdates& updates, const std::string& path,
                             const std::string& expected_version);

}  // namespace corvane::update
