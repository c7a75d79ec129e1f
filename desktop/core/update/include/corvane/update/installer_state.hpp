#pragma once
// What the installer commands keep for the life of the program: the page's
// activity and the published candidate, each behind its own lock (whoever
// needs both takes the activity lock first and lets the candidate lock go
// first; a lock whose holder failed stays unusable). Registered as a managed
// state by `add_update_commands`. Any thread.
//
// The remaining members are seams for tests, set before any command runs:
// the key signatures are checked with, the monotonic clock, and how the
// installer is started and the program ended.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/guarded.hpp"
#include "corvane/update/install_gate.hpp"
#include "corvane/update/process_start.hpp"
#include "corvane/update/signature.hpp"

namespace corvane::update {

inline constexpr const char* update_state_unavailable = "更新状态不可用";

struct InstallerUpdates {
  static constexpr std::string_view state_name = "corvane::update::InstallerUpdates";

  Guarded<Activity> activity;
  Guarded<std::optional<PublishedCandidate>> candidate;

  std::string public_key{built_in_public_key()};
  std::function<Clock::time_point()> clock = Clock::now;
  std::function<Result<std::unique_ptr<platform::Process>>(
      platform::Processes& processes, const std::filesystem::path& program,
      std::string_view contents, const std::vector<std::string>& args)>
      start_process = start_sealed_program;
  // The exit status of the last installer started, once it has ended while
  // this program still ran.
  Guarded<std::optional<Result<int>>> installer_exit;
  std::function<void(host::Host&)> exit_program = request_application_exit;
};

}  // namespace corvane::update
