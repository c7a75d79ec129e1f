/*
 * Runs the system and logs commands, each as a single request to tunerd. run_system picks the rpc
 * method, the result record and the printer that belong to the chosen subcommand and hands them to
 * ask, which opens a session and passes them on to json_or_record. run_logs takes the same path
 * with a printer that can also write a note to stderr. Errors travel back to the caller in the
 * ToolResult.
 */
#include <gaitctl/commands/shared/json_or_record.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <gaitctl/commands/system/system.hpp>
#include <gaitctl/commands/system/system_text.hpp>
#include <rpc/system_records.hpp>
#include <zorl/overloaded.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <variant>

namespace gaitctl::commands {

namespace {

// Serves both the Pin and the SetPin command, so the warning also shows after a set whose result
// reports the default PIN.
void print_pin(const rpc::PairingPinResult& pin) {
  fmt::print("pairing PIN  {}\n", pin.pin);
  if (pin.is_default) {
    fmt::print(
        "This is the factory default, so it authorises nothing — anyone in range \nknows it. Set "
        "a per-robot PIN:  sudo gaitctl system set-pin <6 digits>\n");
  }
}

void print_info(const rpc::SystemInfoResult& info) {
  fmt::print("name    {}\n", info.name);
  if (info.simulated) fmt::print("body    MuJoCo (this is a simulated zorl)\n");
  fmt::print("serial  {}\n", info.serial.value_or("unknown on this board"));
  fmt::print("uptime  {}\n", uptime_text(info.uptime_seconds));
}

void print_name(const rpc::SetNameResult& named) {
  fmt::print("name    {}\n", named.name);
  fmt::print("Bluetooth advertises it within a few seconds; a phone must re-scan to see it\n");
}

void print_reboot(const rpc::RebootResult& reboot) {
  // The daemon schedules the reboot; there is nothing to wait for here.
  fmt::print("rebooting in {}s\n", reboot.in_seconds);
}

// One request to tunerd on a connection of its own.
template <class R, class Print>
ToolResult<void> ask(const GlobalOptions& endpoints, const rpc::Method& method, bool json,
                     Print print) {
  // A failed connection returns here, before a request is sent. R has to be the record that the
  // method answers with, because nothing in this template ties the two together.
  auto client = open_session(kTunerd, endpoints.config_socket);
  if (!client) return std::unexpected(std::move(client.error()));
  return json_or_record<R>(*client, method, json, print);
}

}  // namespace

// The dispatcher has already refused a reboot without --yes.
ToolResult<void> run_system(const SystemCommand& command, const GlobalOptions& endpoints) {
  using rpc::MethodId;
  const GlobalOptions& e = endpoints;
  // There is one lambda per alternative and no catch-all, so a new alternative in SystemCommand
  // does not compile until it is handled here.
  return std::visit(
      zorl::Overloaded{
          [&](const system_cmd::Info& c) {
            return ask<rpc::SystemInfoResult>(e, rpc::Method::of<MethodId::system_info>(), c.json,
                                              print_info);
          },
          [&](const system_cmd::SetName& c) {
            return ask<rpc::SetNameResult>(e, rpc::Method::of<MethodId::system_set_name>({c.name}),
                                           c.json, print_name);
          },
          [&](const system_cmd::Pin& c) {
            return ask<rpc::PairingPinResult>(e, rpc::Method::of<MethodId::system_pairing_pin>(),
                                              c.json, print_pin);
          },
          [&](const system_cmd::SetPin& c) {
            // tunerd refuses a PIN it does not accept; the tool does not judge its form.
            return ask<rpc::PairingPinResult>(
                e, rpc::Method::of<MethodId::system_set_pairing_pin>({c.pin}), c.json, print_pin);
          },
          [&](const system_cmd::Reboot& c) {
            return ask<rpc::RebootResult>(e, rpc::Method::of<MethodId::system_reboot>(), c.json,
                                          print_reboot);
          },
      },
      command);
}

ToolResult<void> run_logs(const Logs& command, const GlobalOptions& endpoints) {
  const rpc::Method method =
      rpc::Method::of<rpc::MethodId::system_logs>({command.service, command.lines, command.boot});
  // The printer captures command by reference, which holds because ask finishes before run_logs
  // returns.
  return ask<rpc::LogsResult>(endpoints, method, command.json, [&](const rpc::LogsResult& logs) {
    for (const std::string& line : logs.lines) fmt::print("{}\n", line);
    if (auto note = logs_note(logs, command.boot)) {
      // stdout may be buffered while stderr is not, so without the flush the note could appear
      // ahead of the log lines when both go to the same place.
      std::fflush(stdout);
      fmt::print(stderr, "{}\n", *note);
    }
  });
}

}  // namespace gaitctl::commands
