/*
 * Starts a downloaded installer and then has the application leave. start_installer checks for
 * idleness, verifies the file on disk through its record, and checks again while holding the
 * activity state before it hands over the verified bytes and sets installing. The candidate is
 * entered inside the activity, so code that needs both must keep that order. A watch then stores
 * the installer's exit in installer_exit.
 */
#include "corvane/update/installer_start.hpp"

#include <unistd.h>

#include <cstdio>

#include "corvane/platform/desktop.hpp"
#include "corvane/update/busy.hpp"
#include "corvane/update/installer_files.hpp"
#include "corvane/update/prepared_record.hpp"

namespace corvane::update {

// For pid 4242 the last switch is /WAITPID=4242. start_installer passes this program's own pid.
std::vector<std::string> installer_switches(long pid) {
  return {"/S", "/UPDATE", "/R", "/WAITPID=" + std::to_string(pid)};
}

Result<void> start_installer(host::Host& app, InstallerUpdates& updates, const std::string& path,
                             const std::string& expected_version) {
  const auto claim = claim_busy();
  if (!claim) return std::unexpected(claim.error());
  // A first look that spares the verification when the updater is occupied. The activity is not
  // held while the file is read, which is why the check is repeated below.
  const auto idle = updates.activity.with(
      [&](const Activity& activity) { return wait_for_idle(activity, updates.clock()); });
  if (!idle) return corvane::fail(update_state_unavailable);
  if (!*idle) return std::unexpected(idle->error());

  if (!app.desktop) return corvane::fail(updates_storage_unavailable);
  const auto prepared = read_prepared_record(app.desktop->folders, path, updates.public_key);
  if (!prepared) return std::unexpected(prepared.error());

  // Held from the last idle check to `installing`, so no snapshot comes between.
  std::unique_ptr<platform::Process> installer;
  // Two results are nested: the outer one says whether the state could be entered, the inner one
  // whether the start succeeded.
  const auto started = updates.activity.with([&](Activity& activity) -> Result<void> {
    if (auto still_idle = wait_for_idle(activity, updates.clock()); !still_idle) return still_idle;
    const auto handed_over = updates.candidate.with(
        [&](const std::optional<PublishedCandidate>& candidate) -> Result<void> {
          // Compared while the candidate is held, so it cannot be replaced between this match and
          // the start.
          if (!candidate_matches(prepared->record, candidate, expected_version))
            return corvane::fail(candidate_changed);
          // The bytes that were just verified, not whatever the file holds now.
          auto spawned = updates.start_process(app.desktop->processes, prepared->file,
                                               prepared->contents, installer_switches(getpid()));
          if (!spawned) return corvane::fail(installer_not_started + spawned.error().text);
          installer = std::move(*spawned);
          // Set only after a successful start, so a failed one does not leave the updater marked
          // as installing.
          activity.installing = true;
          return {};
        });
    if (!handed_over) return corvane::fail(update_state_unavailable);
    return *handed_over;
  });
  if (!started) return corvane::fail(update_state_unavailable);
  if (!*started) return std::unexpected(started->error());
  // Reaped when it ends before this program does, and its exit kept.
  watch_process(app, std::move(installer), [&updates](Result<int> status) {
    // Runs on the watching task, possibly after start_installer has returned, so updates must
    // outlive the watch.
    if (status)
      std::fprintf(stderr, "[update] 安装程序已退出，状态 %d\n", *status);
    else
      std::fprintf(stderr, "[update] 安装程序状态无法读取：%s\n", status.error().text.c_str());
    (void)updates.installer_exit.with(
        [&](std::optional<Result<int>>& kept) { kept = std::move(status); });
  });
  updates.exit_program(app);
  return {};
}

}  // namespace corvane::update
