#pragma once
// The daemon's command line: ten long options that configure the daemon and
// eight optional subcommands that make the process a client of a running
// daemon or a one-shot tool instead.
//
// `parse_args` never prints and never exits; it gives either the parsed
// `Args` or an `ArgsExit` holding the text to print and the status to end
// with: 0 for help (`-h` short, `--help` long texts) and version
// ("gaitd 0.15.1"), 2 for any refusal (the parser's report with the usage;
// `bus` without a bus subcommand gives the help of `bus`). `report` prints an
// `ArgsExit` on the stream its status belongs to.
//
// Pure apart from `report`; any thread.
#include <rpc/bus_command.hpp>
#include <rpc/release.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gaitd {

inline constexpr std::string_view kVersion = rpc::kRelease;
inline constexpr std::string_view kDefaultSocket = "/run/gaitd.sock";
inline constexpr std::string_view kDefaultParamsFile = "/etc/robot/gaitd.toml";

// Whole milliseconds over the full unsigned 64-bit range, as `--duration` takes them.
using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;

namespace command {
struct DeploymentInfo {
  bool operator==(const DeploymentInfo&) const = default;
};
struct ValidatePolicy {
  std::filesystem::path path;
  bool operator==(const ValidatePolicy&) const = default;
};
struct BusStatus {
  bool operator==(const BusStatus&) const = default;
};
struct Bus {
  rpc::BusCommand command;  // the command line's defaults already applied
  bool operator==(const Bus&) const = default;
};
struct EnablePolicy {
  bool operator==(const EnablePolicy&) const = default;
};
struct DisablePolicy {
  bool operator==(const DisablePolicy&) const = default;
};
struct Relax {
  bool operator==(const Relax&) const = default;
};
struct Init {
  Milliseconds duration{2000};
  bool operator==(const Init&) const = default;
};
}  // namespace command

// In the order of definition.
using Command =
    std::variant<command::DeploymentInfo, command::ValidatePolicy, command::BusStatus, command::Bus,
                 command::EnablePolicy, command::DisablePolicy, command::Relax, command::Init>;

struct Args {
  std::filesystem::path socket{kDefaultSocket};
  std::optional<std::filesystem::path> params;
  std::optional<std::string> port;  // replaces bus.port when given
  bool fake = false;
  std::optional<std::string> sim;  // host:port, not checked here
  bool no_policy = false;
  bool read_only = false;
  bool commissioning = false;
  bool unhealthy = false;
  bool busy = false;
  std::optional<Command> command;  // none: run as the daemon

  // The parameter file to load and whether the operator named it: a named
  // file must exist, the default one may be missing (built-in defaults).
  struct ParamsFile {
    std::filesystem::path path;
    bool explicit_path = false;
    bool operator==(const ParamsFile&) const = default;
  };
  ParamsFile params_file() const;

  bool operator==(const Args&) const = default;
};

// Why the process ends without running: help, version or a refusal.
struct ArgsExit {
  int status = 0;    // 0: help or version, printed on stdout; 2: refusal, on stderr
  std::string text;  // complete, with its final line feed
  bool operator==(const ArgsExit&) const = default;
};

// `words` are the arguments after the program name.
std::expected<Args, ArgsExit> parse_args(std::span<const std::string> words);
std::expected<Args, ArgsExit> parse_args(int argc, const char* const* argv);

// Prints `exit.text` on stdout (status 0) or stderr and returns the status.
int report(const ArgsExit& exit);

// The `--duration` grammar: digits with an optional "ms" or "s" (the default)
// and one optional leading "+". Refused, overflow included, with "expected e.g.
// 500ms or 2s, got \"<word>\"".
std::expected<Milliseconds, std::string> parse_duration(std::string_view word);

}  // namespace gaitd
