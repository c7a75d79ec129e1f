/*
 * Asks patchd, gaitd and tunerd what they run, compares that with the installed daemon release and
 * prints the result as text or JSON. build_version_report greets each daemon through ask, then
 * reuses the patchd connection for components and the tunerd connection for units. add_warnings
 * comes last, since it reads all three lists. A daemon that fails leaves an error in its own entry
 * and the others are still asked. The text helpers further down also serve the health report.
 */
#include <gaitctl/commands/report/component_rows.hpp>
#include <gaitctl/commands/report/version_report.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/reply.hpp>
#include <rpc/method.hpp>
#include <rpc/release.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace gaitctl::commands {

namespace {

using rpc::Method;
using rpc::MethodId;

constexpr std::string_view kDaemonComponent = "daemon";
constexpr std::size_t kShownRevision = 7;

// "gaitd.service" becomes "gaitd", which lets units be matched with services by name. Other
// suffixes stay.
std::string unit_name(std::string_view unit) {
  if (unit.ends_with(".service")) unit.remove_suffix(std::string_view(".service").size());
  return std::string(unit);
}

std::string rev_text(const std::optional<std::string>& revision) {
  return revision ? "rev " + short_revision(*revision) : std::string("rev unknown");
}

std::string error_line(const std::string& error) {
  return error.empty() ? std::string("unavailable") : first_line(error);
}

// Connects and says hello; gives the entry and, when connected, the client.
struct Asked {
  ServiceVersion entry{};
  std::optional<DaemonClient> client{};
  std::optional<std::uint32_t> api_version{};
};

// The client is empty only when connecting failed. After a failed hello it is still handed back
// beside the error, so later calls can be tried with api_version unset.
Asked ask(std::string_view name, const std::filesystem::path& socket) {
  Asked asked{.entry = {.name = std::string(name)}};
  auto client = DaemonClient::connect(name, socket);
  if (!client) {
    asked.entry.error = std::move(client.error().message);
    return asked;
  }
  if (auto hello = client->hello()) {
    if (hello->daemon_version) asked.entry.version = hello->daemon_version->to_string();
    asked.entry.revision = hello->revision;
    asked.api_version = hello->api_version;
  } else {
    asked.entry.error = std::move(hello.error().message);
  }
  // Moved out last, because hello above still needs the connection.
  asked.client = std::move(*client);
  return asked;
}

template <class T>
std::vector<T> list_of(DaemonClient& client, const Method& method) {
  auto reply = client.call(method);
  // A failed call, an error reply and an unreadable list all become an empty list, which callers
  // cannot tell from a real empty one.
  if (!reply || reply->error) return {};
  auto list = result_as<std::vector<T>>(*reply);
  return list ? std::move(*list) : std::vector<T>{};
}

std::string version_with_revision(std::string_view version,
                                  const std::optional<std::string>& revision) {
  if (!revision) return std::string(version);
  return fmt::format("{} (rev {})", version, short_revision(*revision));
}

std::string daemon_mismatch(std::string_view name, std::string_view running,
                            std::string_view installed) {
  // patchd has its own text because a short mismatch is normal for it after an update, while for
  // the other services it is not.
  if (name == "patchd") {
    return fmt::format(
        "patchd is running {} but the installed daemon release is {}.\n  Expected for a few "
        "seconds after an update — patchd cannot restart itself\n  mid-update, so the engine "
        "schedules that restart 5s after it replies. If this\n  is still true a minute later, the "
        "scheduled restart did not happen or the new\n  binary would not start: check `systemctl "
        "status patchd` and the journal.",
        running, installed);
  }
  return fmt::format(
      "{0} is running {1} but the installed daemon release is {2}.\n  {0} is in on_apply's "
      "restart set, so it should already be on the installed\n  release: either the restart did "
      "not happen, or it failed and systemd restarted\n  the old binary. Check `systemctl status "
      "{0}` and the update log.",
      name, running, installed);
}

// Appends warnings in a fixed order: units that restart or failed, units on another release,
// services on another build, then services that gave an error. It expects units, components and
// services to be filled in already.
void add_warnings(VersionReport& report) {
  for (const rpc::ServiceUnit& unit : report.units) {
    const std::string name = unit_name(unit.unit);
    if (unit.state == rpc::UnitState::restarting) {
      report.warnings.push_back(fmt::format(
          "{0} exited and systemd is restarting it.\n  During an ordinary restart this shows for a "
          "few seconds. If it persists,\n  the daemon cannot start and nothing it does is "
          "happening — for visord that\n  is the camera and the WebRTC control channel. The "
          "journal has why it exits:\n  sudo journalctl -u {0} -b | tail -30",
          name));
    } else if (unit.state == rpc::UnitState::failed) {
      report.warnings.push_back(fmt::format(
          "{0} could not start and systemd has given up on it.\n  sudo journalctl -u {0} -b | "
          "tail -30",
          name));
    }
  }

  const auto daemon =
      std::ranges::find(report.components, kDaemonComponent, &ComponentVersion::name);
  std::optional<rpc::Version> installed;
  // The daemon component is the yardstick for all running versions. If it is missing, not
  // installed or its version does not parse, both comparisons are skipped and the other warnings
  // still appear.
  if (daemon != report.components.end() && daemon->installed) {
    if (auto parsed = rpc::Version::parse(*daemon->installed)) installed = std::move(*parsed);
  }
  if (installed) {
    for (const rpc::ServiceUnit& unit : report.units) {
      const std::string name = unit_name(unit.unit);
      // Units that are also in the services list are left to the loop below, which can compare
      // revisions as well. This avoids two warnings for one daemon.
      if (std::ranges::any_of(report.services, [&](const auto& s) { return s.name == name; }))
        continue;
      if (!unit.identity) continue;
      const auto running = unit.identity->release_version();
      // A build that is not a release has no version to compare, so it is passed over.
      if (!running || *running == *installed) continue;
      report.warnings.push_back(fmt::format(
          "{0} is running {1} but the installed daemon release is {2}.\n  The restart did not take "
          "effect, so the old binary is still the one serving.\n  An update schedules some of "
          "these a few seconds after it replies, so a report\n  taken during one can show this "
          "briefly. Otherwise restart it:\n  sudo systemctl restart {0}",
          name, running->to_string(), installed->to_string()));
    }
    // Dereferencing daemon is valid here because installed is set only when the component was
    // found.
    const std::string installed_text =
        version_with_revision(installed->to_string(), daemon->revision);
    for (const ServiceVersion& service : report.services) {
      // A service that failed its hello has no version and is covered by the error warnings below.
      if (!service.version) continue;
      auto running = rpc::Version::parse(*service.version);
      if (!running ||
          !differs_from_installed(*running, service.revision, *installed, daemon->revision))
        continue;
      report.warnings.push_back(daemon_mismatch(
          service.name, version_with_revision(*service.version, service.revision), installed_text));
    }
  }

  // Stands outside the installed check, so an unreachable daemon is reported even when patchd gave
  // no components.
  for (const ServiceVersion& service : report.services) {
    if (service.error) {
      report.warnings.push_back(fmt::format("{} could not be asked what it is running: {}",
                                            service.name, *service.error));
    }
  }
}

}  // namespace

std::int64_t wall_clock_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count, so it is raised to 0.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string short_revision(std::string_view revision) {
  if (revision.size() <= kShownRevision) return std::string(revision);
  const auto next = static_cast<unsigned char>(revision[kShownRevision]);
  // Cuts after 7 bytes only when the next byte does not continue a UTF-8 character, as cutting
  // there would leave a broken one; in that case the whole text is returned. "abcdef0123" becomes
  // "abcdef0".
  if ((next & 0xC0) == 0x80) return std::string(revision);
  return std::string(revision.substr(0, kShownRevision));
}

std::string first_line(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::string(text);
  std::string_view line = text.substr(0, end);
  // Drops the carriage return of a "\r\n" line ending, which would otherwise upset the terminal
  // output.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

bool differs_from_installed(const rpc::Version& running, const std::optional<std::string>& revision,
                            const rpc::Version& installed,
                            const std::optional<std::string>& installed_revision) {
  // With both revisions known they alone decide, and equal version numbers do not count. They may
  // be shortened differently, so only the common length is compared: "abcdef0" matches
  // "abcdef0123". Fewer than 7 characters are too few to establish a match and count as different.
  // If either revision is missing, the versions are compared.
  if (revision && installed_revision) {
    const std::size_t shorter = std::min(revision->size(), installed_revision->size());
    if (shorter < kShownRevision) return true;
    return revision->compare(0, shorter, *installed_revision, 0, shorter) != 0;
  }
  return !(running == installed);
}

std::string unit_lines(const std::vector<rpc::ServiceUnit>& units) {
  // Indexed by the numeric value of UnitState, so the words must keep the order of that enum and a
  // new state needs a word here.
  static constexpr std::array<std::string_view, 6> kWords = {"active",  "restarting",    "failed",
                                                             "stopped", "not installed", "unknown"};
  std::string out;
  for (const rpc::ServiceUnit& unit : units) {
    std::string detail;
    if (!unit.identity) {
      // A missing build is worth mentioning only for a running unit; for the other states the word
      // alone is enough.
      if (unit.state == rpc::UnitState::active) detail = " · build unknown";
    } else {
      const auto release = unit.identity->release_version();
      const std::string release_text =
          release ? release->to_string() : unit.identity->version + " (not a release)";
      detail = unit.identity->revision ? fmt::format(" · {} (rev {})", release_text,
                                                     short_revision(*unit.identity->revision))
                                       : " · " + release_text;
    }
    out += fmt::format("  {} {}{}\n", pad_right(unit_name(unit.unit), 9),
                       kWords[static_cast<std::size_t>(unit.state)], detail);
  }
  return out;
}

VersionReport build_version_report(const VersionSockets& sockets) {
  VersionReport report{.gaitctl = std::string(rpc::kRelease)};

  Asked patchd = ask("patchd", sockets.patchd);
  // The component list needs only a connection. After a failed hello the rows are built without an
  // API version, which makes their freshness NotReported.
  if (patchd.client) {
    const auto statuses =
        list_of<rpc::ComponentStatus>(*patchd.client, Method::of<MethodId::update_status>());
    report.components =
        component_rows(*patchd.client, patchd.api_version, wall_clock_seconds(), statuses);
  }
  // The entry is moved only after the client has been used. The order of these pushes is the order
  // in which services are printed.
  report.services.push_back(std::move(patchd.entry));

  // Only the entry is kept, so the connection to gaitd ends with this statement.
  report.services.push_back(ask("gaitd", sockets.gaitd).entry);

  Asked tunerd = ask("tunerd", sockets.tunerd);
  if (tunerd.client) {
    report.units =
        list_of<rpc::ServiceUnit>(*tunerd.client, Method::of<MethodId::system_services>());
  }
  report.services.push_back(std::move(tunerd.entry));

  add_warnings(report);
  return report;
}

std::string version_text(const VersionReport& report) {
  std::string out =
      fmt::format("gaitctl   {}  {}\n", report.gaitctl, rev_text(report.gaitctl_revision));
  out += "\nrunning\n";
  for (const ServiceVersion& service : report.services) {
    if (service.error) {
      out += fmt::format("  {} unavailable — {}\n", pad_right(service.name, 10),
                         error_line(*service.error));
    } else {
      out += fmt::format("  {} {} {}\n", pad_right(service.name, 10),
                         pad_right(service.version.value_or("unknown"), 8),
                         rev_text(service.revision));
    }
  }
  // Headings are printed only when rows follow, so an unreachable tunerd or patchd leaves no empty
  // section.
  if (!report.units.empty()) out += "\nunits\n" + unit_lines(report.units);
  if (!report.components.empty()) {
    out += "\ninstalled\n";
    for (const ComponentVersion& component : report.components) {
      out += fmt::format("  {} {} {}\n", pad_right(component.name, 12),
                         pad_right(component.installed.value_or("none"), 8),
                         rev_text(component.revision));
    }
  }
  // Warnings can span several lines and are printed in full, each after a blank line.
  for (const std::string& warning : report.warnings) out += "\n! " + warning + "\n";
  return out;
}

void write_record_json(std::string& out, const VersionReport& report, const rpc::Layout& layout) {
  rpc::Nest nest(out, layout, '{', '}');
  const rpc::Layout inner = layout.inner();
  nest.entry("gaitctl");
  rpc::write_json(out, report.gaitctl, inner);
  nest.entry("gaitctl_revision");
  rpc::write_json(out, report.gaitctl_revision, inner);
  nest.entry("services");
  rpc::write_json(out, report.services, inner);
  // Units are left out when empty, while services, components and warnings are written even as
  // empty lists. Readers of the JSON must allow for a missing units key.
  if (!report.units.empty()) {
    nest.entry("units");
    rpc::write_json(out, report.units, inner);
  }
  nest.entry("components");
  rpc::write_json(out, report.components, inner);
  nest.entry("warnings");
  rpc::write_json(out, report.warnings, inner);
  nest.close();
}

}  // namespace gaitctl::commands
