/*
 * Turns patchd's answers about releases into the text the user reads. check_text and install_text
 * serve both the policy set and the zorl detector, taking the phrases that differ from one Words
 * table per release. search_text lays out search hits in columns, with quoted_detail_lines adding
 * the lines below each hit.
 */
#include <gaitctl/commands/hub/hub_reports.hpp>
#include <gaitctl/commands/shared/report_text.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace gaitctl::hub {

namespace {

// The views point at string literals, so they stay valid for the whole run. The two picked_up
// texts end in their own newline, and install_text adds none.
struct Words {
  std::string_view hook;          // what the release's postinstall hook installs
  std::string_view load_failure;  // where a release that would not load shows
  std::string_view command;       // the command word of the install hint
  std::string_view picked_up;
  std::string_view not_picked_up;
};

// Returns a reference to a static table, so callers may keep it without copying.
const Words& words(Release release) {
  static const Words policy_set{
      "the official set", "`gaitctl health` says if a slot could not be loaded.", "policy",
      "the robot is running it now\n",
      "the robot did not pick it up — it is still running the old set. \n`sudo systemctl "
      "restart gaitd`, or check `gaitctl health`.\n"};
  static const Words zorl_detector{
      "the zorl detector", "`journalctl -u visord` says if it could not be loaded.",
      "zorl-detector",
      "visord restarted onto it — if [zorl_detector] enabled is on, it is looking with it now\n",
      "visord did not restart — it is still running the old model. \n`sudo systemctl restart "
      "visord`, or check `journalctl -u visord`.\n"};
  return release == Release::policy_set ? policy_set : zorl_detector;
}

}  // namespace

std::string check_text(Release release, const rpc::PolicyCheckResult& check) {
  const Words& w = words(release);
  // Both fields are needed to name what is installed; with either missing, the text explains where
  // a release comes from instead.
  if (!check.repo || !check.installed) {
    return fmt::format(
        "installed  nothing this daemon can identify\n           the release's postinstall hook "
        "installs {};\n           {}\n",
        w.hook, w.load_failure);
  }
  std::string out = fmt::format("installed  {}  (from {})\n", *check.installed, *check.repo);
  // Returns early, because without an answer from the Hub nothing can be said about newer
  // revisions.
  if (check.unreachable) {
    out += fmt::format("the Hub    could not be reached — {}\n", *check.unreachable);
    return out;
  }
  if (!check.available) {
    out += "newest     the repo has no tagged revisions\n";
  } else if (*check.available == *check.installed) {
    out += fmt::format("newest     {}  — up to date\n", *check.available);
  } else {
    out += fmt::format("newest     {}\n\n`sudo gaitctl {} update` installs it.\n", *check.available,
                       w.command);
  }
  // The first entry is skipped, so v3, v2, v1 gives "also available: v2, v1" and a single entry
  // prints nothing.
  if (check.versions.size() > 1) {
    out += fmt::format("\nalso available: {}\n",
                       fmt::join(check.versions.begin() + 1, check.versions.end(), ", "));
  }
  return out;
}

std::string install_text(Release release, const rpc::PolicyInstallResult& install) {
  // No previous version means the install changed nothing, so the restart texts do not apply.
  if (!install.previous) return fmt::format("{} was already installed\n", install.installed);
  const Words& w = words(release);
  return fmt::format("installed {} (was {})\n{}", install.installed, *install.previous,
                     install.reloaded ? w.picked_up : w.not_picked_up);
}

// Gives zero, one or two lines, the description in quotes and the preview as it is. A hit with
// neither leads to the closing note in search_text about repos without a manifest.
std::vector<std::string> quoted_detail_lines(const rpc::PolicySearchHit& hit) {
  std::vector<std::string> lines;
  if (hit.description) lines.push_back(fmt::format("  \"{}\"", *hit.description));
  if (hit.preview) lines.push_back(fmt::format("  {}", *hit.preview));
  return lines;
}

std::string search_text(std::string_view query, const rpc::PolicySearchResult& search) {
  if (search.models.empty()) return fmt::format("nothing on the Hub matches {}\n", query);
  // The longest id sets the first column: with ids of 5 and 12 characters, both are padded to 12.
  // This needs a pass of its own before any line is written.
  std::size_t width = 0;
  for (const rpc::PolicySearchHit& hit : search.models) width = std::max(width, hit.id.size());
  std::string out;
  for (const rpc::PolicySearchHit& hit : search.models) {
    out += fmt::format("{}  {}  {} likes\n", commands::pad_right(hit.id, width),
                       commands::pad_right(hit.origin, 9), hit.likes.value_or(0));
    for (const std::string& line : quoted_detail_lines(hit)) out += line + "\n";
  }
  out +=
      "\n`sudo gaitctl policy load <slot> <repo>` tries one. Anything not marked official is "
      "somebody else's. A repo with nothing written under it published no manifest, which says "
      "nothing about the policy in it — `policy fetch` reads the same field and refuses the "
      "shapes this robot cannot run.\n";
  return out;
}

}  // namespace gaitctl::hub
