/*
 * Holds one invocation as nested variants: the outer `Command` selects the top-level command, and
 * a group's struct carries a second variant that selects the subcommand. `command_from_matches`
 * produces that value from the root matches, while `global_options_from_matches` reads the
 * endpoint paths from the same root into a separate struct. The `run_…` functions then take a
 * command, or a group's inner variant, together with those endpoints. A new subcommand therefore
 * needs its struct, its place in the variant and its reading kept in step.
 */
#pragma once
// The parsed command line below the root: one variant per top-level command,
// in the order of the tree, each group with a value of its own. Read back
// from the parser's matches by argument id, the field names below.
//
// Plain values; any thread.
#include <args/completions.hpp>
#include <args/matches.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gaitctl {

namespace net {
// Each group has its own namespace because short names recur: `net::Status`, `pad::Status` and
// `account::Status` are separate types.
struct Status { bool json = false; };
struct Scan { bool json = false; };
// An absent `psk` stays distinct from an empty one, and `psk_stdin` is a flag of its own, so
// asking for standard input does not need a placeholder password.
struct Connect { std::string ssid; std::optional<std::string> psk; bool psk_stdin = false; bool json = false; };
struct Forget { std::string ssid; bool json = false; };
}  // namespace net
using NetCommand = std::variant<net::Status, net::Scan, net::Connect, net::Forget>;

namespace system_cmd {
struct Info { bool json = false; };
struct SetName { std::string name; bool json = false; };
struct Pin { bool json = false; };
struct SetPin { std::string pin; bool json = false; };
struct Reboot { bool yes = false; bool json = false; };
}  // namespace system_cmd
using SystemCommand = std::variant<system_cmd::Info, system_cmd::SetName, system_cmd::Pin,
                                   system_cmd::SetPin, system_cmd::Reboot>;

namespace robot {
struct Init { bool json = false; };
struct Enable { bool off = false; bool toggle = false; bool json = false; };
struct Relax { bool yes = false; bool json = false; };
// Ids are limited to 0 to 255 by the element type. An empty list is a valid value and the default,
// so the code that consumes it has to give it a meaning.
struct RebootMotors { std::vector<std::uint8_t> ids; bool json = false; };
struct Do { std::string skill; bool json = false; };
struct Mode { bool json = false; };
// Plain numbers, not optionals: once parsed, a coordinate left out and one given as 0 look the
// same.
struct Look { double x = 0, y = 0, z = 0; double neck_pitch = 0; bool json = false; };
}  // namespace robot
using RobotCommand = std::variant<robot::Init, robot::Enable, robot::Relax, robot::RebootMotors,
                                  robot::Do, robot::Mode, robot::Look>;

namespace pad {
struct Status { bool json = false; };
struct Bindings { bool json = false; };
struct Bind { std::string button; std::string skill; bool json = false; };
struct Reset { std::optional<std::string> button; bool json = false; };
// Both optionals keep "not given" apart from any given value, so a timeout of 0 is not the same as
// no timeout.
struct Pair { std::optional<std::string> mac; std::optional<std::uint32_t> timeout; bool json = false; };
struct Forget { std::string mac; bool json = false; };
}  // namespace pad
using PadCommand =
    std::variant<pad::Status, pad::Bindings, pad::Bind, pad::Reset, pad::Pair, pad::Forget>;

namespace update {
struct Check { std::optional<std::string> component; };
// `version`, `git_ref` and `from` are independent optionals; the type does not make them
// exclusive, so any such rule has to be kept by the parser or by the code that runs the command.
struct Apply {
  std::string component;
  std::optional<rpc::Version> version;
  std::optional<std::string> git_ref;
  bool staging = false;
  std::optional<std::filesystem::path> from;
  bool dry_run = false;
  bool interrupt_sessions = false;
};
struct Rollback { std::string component; };
struct ResetToGolden { std::string component; };
// The version is mandatory here, whereas `Pin` below can be expressed without one.
struct Select { std::string component; rpc::Version version; };
struct Pin { std::string component; std::optional<rpc::Version> version; };
struct StatusArgs { bool json = false; };
struct Log { std::uint64_t limit = 20; };
struct Show { std::optional<std::uint64_t> run; bool json = false; bool no_journal = false; };
// Carries no data; the alternative's type alone says which command was chosen.
struct Watch {};
}  // namespace update
using UpdateCommand =
    std::variant<update::Check, update::Apply, update::Rollback, update::ResetToGolden,
                 update::Select, update::Pin, update::StatusArgs, update::Log, update::Show,
                 update::Watch>;

namespace account {
struct Login { bool no_wait = false; bool force = false; bool json = false; };
struct Status { bool json = false; };
struct Logout { bool json = false; };
}  // namespace account
using AccountCommand = std::variant<account::Login, account::Status, account::Logout>;

namespace policy {
struct List { bool json = false; };
struct Load { std::string slot; std::string source; bool json = false; };
// `hold` and `unwind` are optional, so an explicit 0 can be told from a value left out, unlike the
// coordinates of `robot::Look`.
struct Add {
  std::string name;
  std::string source;
  std::optional<double> hold;
  std::optional<double> unwind;
  std::optional<std::string> command;
  std::optional<std::string> unwind_command;
  bool json = false;
};
struct Remove { std::string name; bool json = false; };
struct Search { std::string query; bool json = false; };
struct Check { bool json = false; };
struct Update { std::optional<std::string> version; bool json = false; };
struct Reset { std::optional<std::string> slot; bool json = false; };
}  // namespace policy
using PolicyCommand = std::variant<policy::List, policy::Load, policy::Add, policy::Remove,
                                   policy::Search, policy::Check, policy::Update, policy::Reset>;

namespace detector {
struct Check { bool json = false; };
struct Update { std::optional<std::string> version; bool json = false; };
}  // namespace detector
using DetectorCommand = std::variant<detector::Check, detector::Update>;

struct Frame { std::filesystem::path output; };
// Dispatch through a group takes two visits: for `net scan --json`, `Command` holds a `Net`, whose
// `command` holds `net::Scan` with `json` true.
struct Net { NetCommand command; };
struct System { SystemCommand command; };
struct Robot { RobotCommand command; };
struct Quack {};
// `piece` left out differs from piece 0, so test the optional itself, not its value.
struct Chorale { bool off = false; std::optional<std::uint8_t> piece; };
struct Theremin { bool off = false; };
struct Configure { std::filesystem::path file; bool list = false; bool json = false; };
struct Pad { PadCommand command; };
struct Update { UpdateCommand command; };
struct Account { AccountCommand command; };
// `file` sits beside the variant and belongs to the whole group. `policy_command_from_matches`
// returns only the variant, so its caller has to fill `file` separately.
struct Policy { PolicyCommand command; std::filesystem::path file; };
struct ZorlDetector { DetectorCommand command; };
struct Monitor { std::uint32_t hz = 10; bool json = false; };
struct Health { bool json = false; bool check = false; };
// The command, not a version number; inside this namespace the number type must be written
// `rpc::Version`, as `update::Select` does.
struct Version { bool json = false; };
// `boot` is signed, so negative values can be expressed; left alone, the struct asks for 100 lines
// and boot 0.
struct Logs { std::string service; std::size_t lines = 100; std::int32_t boot = 0; bool json = false; };
struct Completions { args::Shell shell = args::Shell::bash; };

using Command = std::variant<Frame, Net, System, Robot, Quack, Chorale, Theremin, Configure, Pad,
                             Update, Account, Policy, ZorlDetector, Monitor, Health, Version, Logs,
                             Completions>;

// The seven endpoints every command may be handed.
struct GlobalOptions {
  // Plain paths cannot mark an endpoint as missing other than by being empty.
  std::filesystem::path socket;
  std::filesystem::path robot_socket;
  std::filesystem::path pad_config;
  std::filesystem::path config_socket;
  std::filesystem::path pad_socket;
  std::filesystem::path tof_socket;
  std::filesystem::path media_socket;
};

// Fails with "a subcommand is required but one was not provided", "the
// subcommand '…' wasn't recognized" or "the following required argument was
// not provided: <id>"; with a tree of command_tree.hpp only when the tree
// and this reading have drifted apart.
std::expected<Command, std::string> command_from_matches(const args::Matches& root);
// Expects the matches of the `policy` group itself, not the root's.
std::expected<PolicyCommand, std::string> policy_command_from_matches(const args::Matches& policy);
std::expected<DetectorCommand, std::string> detector_command_from_matches(
    const args::Matches& detector);
std::expected<GlobalOptions, std::string> global_options_from_matches(const args::Matches& root);

}  // namespace gaitctl
