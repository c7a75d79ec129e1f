/*
 * Builds the version report from the three daemon sockets and prints it as indented JSON or text.
 * Daemons that do not answer appear inside the report, so the command still succeeds.
 */
#include <gaitctl/commands/report/version.hpp>
#include <gaitctl/commands/report/version_report.hpp>
#include <gaitctl/commands/shared/report_text.hpp>

namespace gaitctl::commands {

ToolResult<void> run_version(const Version& command, const GlobalOptions& endpoints) {
  const VersionReport report =
      build_version_report({endpoints.socket, endpoints.robot_socket, endpoints.config_socket});
  if (command.json) {
    std::string out;
    rpc::write_json(out, report, rpc::Layout{.pretty = true});
    print_out(out + "\n");
  } else {
    print_out(version_text(report));
  }
  return {};
}

}  // namespace gaitctl::commands
