/*
 * Gathers the state of the robot, camera, remote link, account and software into one HealthReport,
 * prints it as JSON or text and turns it into an exit status. Most sources that fail leave a gap
 * or an error text in the report instead of ending the command, so one silent daemon does not hide
 * the rest. The optional source check comes first, and all warnings are in place before printing.
 */
#include <gaitctl/commands/report/component_rows.hpp>
#include <gaitctl/commands/report/health.hpp>
#include <gaitctl/commands/report/health_report.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <gaitctl/reply.hpp>

#include <fmt/format.h>

namespace gaitctl::commands {

namespace {

using rpc::Method;
using rpc::MethodId;

// With --check: each component's source checked now, notes for the ones an
// update in progress kept from it. Nothing when patchd cannot say which
// components there are.
std::vector<std::string> check_sources(const std::filesystem::path& socket) {
  auto patchd = open_session(kPatchd, socket);
  if (!patchd) return {};
  auto statuses =
      call_as<std::vector<rpc::ComponentStatus>>(*patchd, Method::of<MethodId::update_status>());
  if (!statuses) return {};
  return busy_notes(*patchd, *statuses);
}

// No session and no readable answer both give nullopt, which the report treats as account state
// not known, distinct from a result that holds no account.
std::optional<rpc::AccountStatusResult> account(const std::filesystem::path& socket) {
  auto patchd = open_session(kPatchd, socket);
  if (!patchd) return std::nullopt;
  auto status = call_as<rpc::AccountStatusResult>(*patchd, Method::of<MethodId::account_status>());
  if (!status) return std::nullopt;
  return std::move(*status);
}

// The login banner runs this: gaitd is asked straight away, without hello.
void ask_robot(HealthReport& report, const std::filesystem::path& socket) {
  // Connecting, calling and decoding can each fail. Each failure fills robot_error and returns, so
  // robot is set only when all three succeed.
  auto gaitd = DaemonClient::connect(kGaitd, socket);
  if (!gaitd) {
    report.robot_error = std::move(gaitd.error().message);
    return;
  }
  auto value = call_value(*gaitd, Method::of<MethodId::robot_health>());
  if (!value) {
    report.robot_error = std::move(value.error().message);
    return;
  }
  auto robot = json::read_value<rpc::HealthResult>(*value);
  if (!robot) {
    report.robot_error = "gaitd answered robot.health unreadably: " + robot.error().text;
    return;
  }
  report.robot = std::move(*robot);
}

}  // namespace

ToolResult<void> run_health(const Health& command, const GlobalOptions& endpoints) {
  std::vector<std::string> check_notes;
  // The checks run before build_version_report reads the statuses, so the report can show their
  // outcome.
  if (command.check) check_notes = check_sources(endpoints.socket);

  HealthReport report{.software = build_version_report(
                          {endpoints.socket, endpoints.robot_socket, endpoints.config_socket})};
  report.camera = read_camera_stats();
  report.remote = read_remote_status();
  report.account = account(endpoints.socket);
  // One clock reading serves all the ages that health_text works out, so they refer to the same
  // moment.
  const std::int64_t now = wall_clock_seconds();

  // This is a reference into the report: what is added here follows the warnings
  // build_version_report already put there and appears in both output forms.
  std::vector<std::string>& warnings = report.software.warnings;
  for (const ComponentVersion& component : report.software.components) {
    std::optional<std::string_view> last_error;
    if (component.last_check_attempt && component.last_check_attempt->error)
      last_error = *component.last_check_attempt->error;
    if (auto warning = source_warning(component.name, component.freshness, last_error))
      warnings.push_back(std::move(*warning));
  }
  warnings.insert(warnings.end(), check_notes.begin(), check_notes.end());

  ask_robot(report, endpoints.robot_socket);

  if (command.json) {
    std::string out;
    rpc::write_json(out, report, rpc::Layout{.pretty = true});
    print_out(out + "\n");
  } else {
    print_out(health_text(report, now));
  }
  // The report is already printed, so the error has an empty message and only carries the exit
  // status.
  if (const std::uint8_t status = health_status(report); status != 0)
    return std::unexpected(ToolError{"", status});
  return {};
}

}  // namespace gaitctl::commands
