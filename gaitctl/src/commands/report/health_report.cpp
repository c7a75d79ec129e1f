/*
 * Lays out a HealthReport as text or JSON and derives the exit status from it. health_text goes
 * from the robot through the camera and the central link to the software, and leaves out the
 * camera and central parts when there is nothing to say. The helpers each return finished text,
 * with label and top keeping the columns aligned. The caller passes in the current time, so
 * nothing here reads a clock.
 */
#include <gaitctl/commands/report/health_report.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/update_texts.hpp>
#include <gaitctl/tool_error.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <variant>
#include <vector>

namespace gaitctl::commands {

namespace {

// Consecutive stale IMU reads past this mean the orientation is frozen.
constexpr std::uint64_t kFrozenAfter = 24;
// A heartbeat older than this means the relay has stopped answering.
constexpr std::int64_t kStaleHeartbeat = 60;

// Two spaces, a name padded to 9 and one more space put the value in column 13. An empty name
// gives the matching indent for a continuation line.
std::string label(std::string_view name) {
  return "  " + pad_right(name, 9) + " ";
}

std::string top(std::string_view name) {
  return pad_right(name, 10);
}

// A stamp ahead of the clock gives 0 instead of wrapping to a huge unsigned number: now 100 and
// stamp 105 give 0, while stamp 40 gives 60.
std::uint64_t age(std::int64_t now, std::int64_t stamp) {
  return now > stamp ? static_cast<std::uint64_t>(now - stamp) : 0;
}

std::string verdict(const rpc::HealthResult& robot) {
  // The healthy flag wins over degraded, and a reason is shown only without it.
  if (robot.healthy) return "healthy";
  return fmt::format("{}: {}", robot.degraded ? "degraded" : "unhealthy",
                     robot.reason.value_or("no reason given"));
}

std::string robot_lines(const rpc::HealthResult& robot) {
  std::string out;
  if (const auto& loop = robot.control_loop) {
    // The trailing comma belongs to the sentence the text lands in: "not measured yet, of 50.0
    // Hz".
    const std::string achieved =
        loop->achieved_hz ? fmt::format("{:.1f}", *loop->achieved_hz) : "not measured yet,";
    out += label("loop") + fmt::format("{} of {:.1f} Hz · {} ticks · {} missed · last {} ms ago\n",
                                       achieved, loop->target_hz, loop->ticks, loop->missed,
                                       loop->last_tick_age_ms);
  }
  std::string bus = "ok";
  // A current run of read errors takes precedence over failed startup attempts, so only one of the
  // two is shown.
  if (robot.bus.consecutive_errors != 0) {
    bus = fmt::format("{} consecutive read failures", robot.bus.consecutive_errors);
  } else if (robot.bus.startup_failures != 0) {
    bus = fmt::format("waiting for a robot to answer, {} attempts", robot.bus.startup_failures);
  }
  out += label("bus") + bus + "\n";
  if (const auto& imu = robot.imu) {
    // Without a control loop the tick count is 0, which sends any stale reads to the branch that
    // shows no ratio.
    const std::uint64_t ticks = robot.control_loop ? robot.control_loop->ticks : 0;
    std::string suffix;
    // The running streak is tested first, as it matters more than the total: 24 in a row still
    // falls through, 25 is reported as frozen. The ratio needs more ticks than stale reads and a
    // nonzero divisor, so 1000 ticks with 7 stale reads give "1 in 142", rounded down.
    if (imu->consecutive_stale_blocks > kFrozenAfter) {
      suffix = fmt::format(", orientation frozen — {} stale reads running",
                           imu->consecutive_stale_blocks);
    } else if (imu->stale_blocks != 0 && ticks <= imu->stale_blocks) {
      suffix = fmt::format(", {} stale reads", imu->stale_blocks);
    } else if (imu->stale_blocks != 0) {
      suffix =
          fmt::format(", {} stale reads — 1 in {}", imu->stale_blocks, ticks / imu->stale_blocks);
    }
    out += label("imu") + (imu->ready ? "ready" : "not ready") + suffix + "\n";
  }
  if (const auto& battery = robot.battery)
    out += label("battery") + fmt::format("{:.2f} V ({:.0f}%)\n", battery->volts, battery->percent);
  if (const auto& motors = robot.motors) {
    out += label("motors") + fmt::format("{:.0f} °C max ({}) · {:.0f} °C mean\n", motors->max_c,
                                         motors->hottest, motors->mean_c);
  }
  std::vector<std::string> cpu;
  if (robot.cpu_temp_c) cpu.push_back(fmt::format("{:.0f} °C", *robot.cpu_temp_c));
  // Throttling shows as a nonzero level or as a frequency below the maximum. A max_khz of 0 rules
  // out the frequency comparison and leaves the level to decide.
  if (const auto& throttle = robot.cpu_throttle;
      throttle &&
      (throttle->level != 0 || (throttle->max_khz != 0 && throttle->khz < throttle->max_khz))) {
    cpu.push_back(fmt::format("throttled to {} of {} MHz (level {} of {})", throttle->khz / 1000,
                              throttle->max_khz / 1000, throttle->level, throttle->max_level));
  }
  // The parts are collected first so that the separator appears only between two of them and the
  // row vanishes when there are none.
  if (!cpu.empty()) out += label("cpu") + fmt::format("{}\n", fmt::join(cpu, " · "));
  return out;
}

// The target is added only when the rate falls short. With a target of 30, 27 fps compares 270
// with 270 and passes, while 26.9 fps gives 269 and shows the target.
std::string camera_line(const CameraStats& camera) {
  // At least 90 % of the target, compared without the rounding of 0.9.
  const std::string rate =
      camera.fps * 10 >= camera.targetFps * 9.0
          ? fmt::format("{:.1f} fps", camera.fps)
          : fmt::format("{:.1f} fps (target {})", camera.fps, camera.targetFps);
  const std::string dropped =
      camera.dropped != 0 ? fmt::format(", {} dropped", camera.dropped) : std::string();
  std::string viewers = "no viewer";
  if (camera.consumers == 1) viewers = "1 viewer";
  if (camera.consumers > 1) viewers = fmt::format("{} viewers", camera.consumers);
  return top("camera") + fmt::format("{}, {}x{} {}{} — {}\n", rate, camera.width, camera.height,
                                     camera.format, dropped, viewers);
}

constexpr std::string_view kNotSignedIn =
    "not signed in: reachable on its own network only · `gaitctl account login`";

// Combines patchd's account with the remote status. Nullopt means neither source is known, and the
// caller then drops the line.
std::optional<std::string> central_text(const HealthReport& report, std::int64_t now) {
  std::optional<std::string> username;
  if (report.account && report.account->account) username = report.account->account->username;
  // Without a remote status only the sign-in state can be told, not whether the connection works.
  if (!report.remote) {
    if (!report.account) return std::nullopt;
    if (!username) return std::string(kNotSignedIn);
    return fmt::format("signed in as {}, connection not reported (is visord running?)", *username);
  }
  const std::string since = age_text(age(now, report.remote->since));
  // The branch is chosen at compile time for each link type. The last one takes whatever type is
  // left and reads its reason, so a new link type without a reason needs its own branch above.
  return std::visit(
      [&](const auto& link) -> std::string {
        using L = std::decay_t<decltype(link)>;
        if constexpr (std::is_same_v<L, remote_link::SignedOut>) {
          return std::string(kNotSignedIn);
        } else if constexpr (std::is_same_v<L, remote_link::Connecting>) {
          return fmt::format("connecting{}, {}", username ? " as " + *username : "", since);
        } else if constexpr (std::is_same_v<L, remote_link::Registered>) {
          const std::uint64_t heartbeat = age(now, link.lastHeartbeat);
          std::string text =
              fmt::format("registered as {} {} · last heartbeat {} s ago",
                          link.account.value_or("an account it did not name"), since, heartbeat);
          // A heartbeat 60 s old is still accepted, one of 61 s is marked stale.
          if (heartbeat > kStaleHeartbeat) text += " — stale, visord's relay may be stuck";
          // The two names come from different sources and are compared only when both are known.
          // The empty label puts the extra line under the value column.
          if (username && link.account && *username != *link.account) {
            text += fmt::format("\n{}! signed in as {}, but listed under {}", label(""), *username,
                                *link.account);
          }
          return text;
        } else if constexpr (std::is_same_v<L, remote_link::Refused>) {
          return fmt::format("the service refused the token{} {} · `gaitctl account login`",
                             username ? " for " + *username : "", since);
        } else {
          return fmt::format("not connected, retrying (first failed {}): {}", since,
                             link.reason.empty() ? "no reason given" : first_line(link.reason));
        }
      },
      report.remote->link);
}

std::string software_lines(const VersionReport& software) {
  std::string out = "\nsoftware\n";
  for (const ServiceVersion& service : software.services) {
    // An error replaces the version and revision of a service. Only its first line fits the row,
    // while the warnings further down may carry the full text.
    if (service.error) {
      out += label(service.name) + "unavailable — " +
             (service.error->empty() ? "unavailable" : first_line(*service.error)) + "\n";
    } else {
      out +=
          label(service.name) + service.version.value_or("unknown") + " " +
          (service.revision ? "(rev " + short_revision(*service.revision) + ")" : "(rev unknown)") +
          "\n";
    }
  }
  for (const ComponentVersion& component : software.components) {
    out += label(component.name) + component.installed.value_or("none") + " installed" +
           (component.pinned ? ", pinned to " + *component.pinned : "") + "\n";
    // The lines that follow a component are independent of each other, so a failed last check can
    // stand beneath an older successful one.
    if (component.last_attempt) out += label("") + "last update " + *component.last_attempt + "\n";
    if (auto text = source_freshness_text(component.freshness)) out += label("") + *text + "\n";
    if (component.last_check_attempt && component.last_check_attempt->error)
      out += label("") + "last check failed: " + *component.last_check_attempt->error + "\n";
  }
  if (!software.units.empty()) out += "\nunits\n" + unit_lines(software.units);
  for (const std::string& warning : software.warnings) out += "\n! " + warning + "\n";
  return out;
}

}  // namespace

std::string health_text(const HealthReport& report, std::int64_t now) {
  std::string out = top("robot");
  // A report with neither a robot nor an error still gets a line, without a cause.
  if (report.robot) {
    out += verdict(*report.robot) + "\n" + robot_lines(*report.robot);
  } else if (report.robot_error) {
    out += "unavailable — " +
           (report.robot_error->empty() ? std::string("unavailable")
                                        : first_line(*report.robot_error)) +
           "\n";
  } else {
    out += "unavailable\n";
  }
  if (report.camera) out += camera_line(*report.camera);
  if (auto central = central_text(report, now)) out += top("central") + *central + "\n";
  return out + software_lines(report.software);
}

void write_record_json(std::string& out, const HealthReport& report, const rpc::Layout& layout) {
  rpc::Nest nest(out, layout, '{', '}');
  const rpc::Layout inner = layout.inner();
  // Writes the key before its value, one level deeper than the enclosing braces.
  auto member = [&](std::string_view name, const auto& value) {
    nest.entry(name);
    rpc::write_json(out, value, inner);
  };
  // Absent parts are left out of the object altogether, so a reader must test for the key. Only
  // software is written in every case.
  if (report.robot) member("robot", *report.robot);
  if (report.robot_error) member("robot_error", *report.robot_error);
  member("software", report.software);
  if (report.camera) member("camera", *report.camera);
  if (report.remote) member("remote", *report.remote);
  if (report.account) member("account", *report.account);
  nest.close();
}

std::uint8_t health_status(const HealthReport& report) {
  // The robot alone decides the status. Warnings, a missing camera or an unreachable patchd do not
  // change it. Any answer without the healthy flag gives 5, degraded or not.
  if (!report.robot) return kUnreachable;
  return report.robot->healthy ? 0 : 5;
}

}  // namespace gaitctl::commands
