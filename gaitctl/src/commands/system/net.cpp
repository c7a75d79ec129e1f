/*
 * Handles the network commands: status, scan, connect and forget. run_net opens one session on the
 * config socket, and the variant picks the RPC method, the result type and the function that words
 * the result; json_or_record takes these together with the command's json flag. Connect may first
 * read its passphrase from standard input, and a join the daemon reports as failed becomes an
 * error with its own exit code.
 */
#include <gaitctl/commands/shared/json_or_record.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <gaitctl/commands/system/net.hpp>
#include <gaitctl/commands/system/net_text.hpp>
#include <rpc/net_records.hpp>
#include <rpc/wifi_records.hpp>
#include <zorl/overloaded.hpp>
#include <zorl/utf8.hpp>

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace gaitctl::commands {

namespace {

// A join that failed on the daemon's side.
constexpr std::uint8_t kJoinFailed = 5;

// Indexed by the numeric value of the failure reason, so the order and the number of entries have
// to match that enum.
constexpr std::string_view kJoinFailures[] = {
    "the passphrase was rejected",
    "that network is not in range",
    "it associated but never finished; try again",
    "this network needs something we cannot do",
    "the join failed",
};

// One line of standard input, read a byte at a time so that nothing after
// it is taken from whoever shares the input; every trailing line feed and
// carriage return is dropped, and an empty line is an empty passphrase.
ToolResult<std::string> passphrase_from_stdin() {
  std::string line;
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    // A signal that interrupts the read is no failure; the same byte is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return std::unexpected(
          ToolError{fmt::format("cannot read the passphrase: {}", os_error(errno)), kUsage});
    // End of input also ends the line, so a passphrase piped in without a line feed is accepted.
    if (n == 0) break;
    line.push_back(byte);
    if (byte == '\n') break;
  }
  // Checked once the line is complete, because a character of several bytes arrives here in
  // pieces.
  if (!zorl::is_utf8(line))
    return std::unexpected(
        ToolError{"cannot read the passphrase: stream did not contain valid UTF-8", kUsage});
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

void show_net_status(const rpc::NetStatusResult& status) {
  fmt::print("{}\n", net_status_text(status));
}

void show_scan(const rpc::NetScanResult& scan) {
  fmt::print("{}\n", net_scan_text(scan));
}

// The daemon can answer the call and still report a failed join, so success is decided by the
// outcome, not by the call. A join without an address yet counts as connected and shows the
// address as pending.
ToolResult<void> net_connect_report(const rpc::ConnectResult& joined) {
  return std::visit(zorl::Overloaded{
                        [](const rpc::connect_result::Connected& c) -> ToolResult<void> {
                          fmt::print("connected to {}\nipv4      {}\n", c.ssid,
                                     c.ip4.value_or("pending (DHCP)"));
                          return {};
                        },
                        [](const rpc::connect_result::Failed& f) -> ToolResult<void> {
                          std::string message(kJoinFailures[static_cast<std::size_t>(f.reason)]);
                          // The detail is added in parentheses after the fixed text, so the
                          // general cause stays readable without it.
                          if (f.detail) message += fmt::format(" ({})", *f.detail);
                          return std::unexpected(ToolError{std::move(message), kJoinFailed});
                        },
                    },
                    joined.outcome);
}

}  // namespace

// The session is opened before the command is looked at, so an unreachable daemon is reported
// before any passphrase is read from standard input.
ToolResult<void> run_net(const NetCommand& command, const GlobalOptions& endpoints) {
  auto client = open_session(kTunerd, endpoints.config_socket);
  if (!client) return std::unexpected(std::move(client.error()));
  using rpc::MethodId;
  return std::visit(
      zorl::Overloaded{
          [&](const net::Status& c) {
            return json_or_record<rpc::NetStatusResult>(
                *client, rpc::Method::of<MethodId::net_status>(), c.json, show_net_status);
          },
          [&](const net::Scan& c) {
            return json_or_record<rpc::NetScanResult>(
                *client, rpc::Method::of<MethodId::net_scan>(), c.json, show_scan);
          },
          [&](const net::Connect& c) -> ToolResult<void> {
            std::optional<std::string> psk = c.psk;
            // A passphrase from standard input replaces one given in the command. An empty line
            // still sets psk, to an empty string, which is not the same as sending none.
            if (c.psk_stdin) {
              auto line = passphrase_from_stdin();
              if (!line) return std::unexpected(std::move(line.error()));
              psk = std::move(*line);
            }
            return json_or_record<rpc::ConnectResult>(
                *client, rpc::Method::of<MethodId::net_connect>({c.ssid, std::move(psk)}), c.json,
                net_connect_report);
          },
          [&](const net::Forget& c) {
            // A network that was not stored is no error: the removed flag only chooses the
            // wording. The name comes from the command, which the callback holds by reference.
            return json_or_record<rpc::ForgetResult>(
                *client, rpc::Method::of<MethodId::net_forget>({c.ssid}), c.json,
                [&](const rpc::ForgetResult& forgot) {
                  if (forgot.removed)
                    fmt::print("forgot {}\n", c.ssid);
                  else
                    fmt::print("{} was not stored\n", c.ssid);
                });
          },
      },
      command);
}

}  // namespace gaitctl::commands
