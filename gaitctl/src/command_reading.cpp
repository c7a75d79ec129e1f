// Reading the parser's matches back into the command value, field by field
// by argument id. The parser enforces the same rules first, so a failure here
// means the tree and this reading have drifted apart.
#include "gaitctl/command.hpp"

#include <string_view>
#include <utility>

namespace gaitctl {

namespace {

using Failure = std::unexpected<std::string>;

// Names the argument by its id in the tree: `missing("ssid")` ends in "was not provided: ssid".
std::string missing(std::string_view id) {
  return "the following required argument was not provided: " + std::string(id);
}

// Takes fields out of one command's matches; the first missing required one
// is kept and ends the reading.
class Fields {
 public:
  // Keeps a reference only, so the matches must outlive this object.
  explicit Fields(const args::Matches& matches) : matches_(matches) {}

  // A missing value gives `T{}` instead of stopping, so a caller can fill a whole struct in one
  // expression. The placeholder goes no further as long as the struct passes through `finish`,
  // which drops it. `T` therefore needs a default constructor.
  template <class T>
  T required(std::string_view id) {
    auto value = matches_.get<T>(id);
    if (!value) {
      // Only the first failure is stored. Braced initialisers run left to right, so `policy load`
      // without `slot` and `source` reports `slot`.
      if (!failure_) failure_ = missing(id);
      return T{};
    }
    return std::move(*value);
  }
  // Absence is an ordinary answer here and leaves `failure_` untouched, so `finish` never refuses
  // a command over such a field.
  template <class T>
  std::optional<T> optional(std::string_view id) const {
    return matches_.get<T>(id);
  }
  bool flag(std::string_view id) const { return matches_.flag(id); }
  // Records no failure either, so `finish` cannot refuse a command for lacking ids.
  std::vector<std::uint8_t> ids(std::string_view id) const {
    return matches_.get_all<std::uint8_t>(id);
  }

  // The value built, unless a required field was missing.
  template <class V>
  std::expected<V, std::string> finish(V value) {
    // The value is an argument, so all its `required` calls have run before this test. Callers
    // mostly name `V` as the group's variant, which turns the single command into that variant on
    // the way in.
    if (failure_) return Failure(*failure_);
    return value;
  }

 private:
  const args::Matches& matches_;
  // Empty until a required field is missing; once set it is not replaced.
  std::optional<std::string> failure_;
};

// Owns nothing: the name and the pointer refer to what the parser's matches hold, and are valid
// only as long as those are.
struct Chosen {
  std::string_view name;
  const args::Matches* matches;
};

// Goes one level down the tree. Callers dereference `matches` without a test of their own, relying
// on a present name to come with nested matches.
std::expected<Chosen, std::string> chosen(const args::Matches& matches) {
  const std::string* name = matches.subcommand_name();
  if (name == nullptr) return Failure("a subcommand is required but one was not provided");
  return Chosen{*name, matches.subcommand()};
}

// Last stop of each reader's chain of names, reached when the tree knows a subcommand that has no
// branch there. Returning the bare `Failure` lets it convert to whichever `std::expected` the
// reader returns.
Failure unrecognized(std::string_view name) {
  return Failure("the subcommand '" + std::string(name) + "' wasn't recognized");
}

using std::filesystem::path;
using std::string;

// The pattern of the group readers: `chosen` picks the subcommand, and `f` looks ids up in that
// subcommand's matches, not in the group's. `json` under `net scan` is thus read from `scan`.
std::expected<NetCommand, std::string> read_net(const args::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "status") return f.finish<NetCommand>(net::Status{f.flag("json")});
  if (sub->name == "scan") return f.finish<NetCommand>(net::Scan{f.flag("json")});
  if (sub->name == "connect") {
    // `psk` and `psk_stdin` are handed on side by side; this reading does not choose between them.
    net::Connect value{f.required<string>("ssid"), f.optional<string>("psk"), f.flag("psk_stdin"),
                       f.flag("json")};
    return f.finish<NetCommand>(std::move(value));
  }
  if (sub->name == "forget")
    return f.finish<NetCommand>(net::Forget{f.required<string>("ssid"), f.flag("json")});
  return unrecognized(sub->name);
}

std::expected<SystemCommand, std::string> read_system(const args::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "info") return f.finish<SystemCommand>(system_cmd::Info{f.flag("json")});
  if (sub->name == "set-name")
    return f.finish<SystemCommand>(system_cmd::SetName{f.required<string>("name"), f.flag("json")});
  if (sub->name == "pin") return f.finish<SystemCommand>(system_cmd::Pin{f.flag("json")});
  if (sub->name == "set-pin")
    return f.finish<SystemCommand>(system_cmd::SetPin{f.required<string>("pin"), f.flag("json")});
  // An absent `yes` is no failure here: it travels on as false for the command to act on.
  if (sub->name == "reboot")
    return f.finish<SystemCommand>(system_cmd::Reboot{f.flag("yes"), f.flag("json")});
  return unrecognized(sub->name);
}

std::expected<RobotCommand, std::string> read_robot(const args::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "init") return f.finish<RobotCommand>(robot::Init{f.flag("json")});
  if (sub->name == "enable")
    return f.finish<RobotCommand>(robot::Enable{f.flag("off"), f.flag("toggle"), f.flag("json")});
  if (sub->name == "relax")
    return f.finish<RobotCommand>(robot::Relax{f.flag("yes"), f.flag("json")});
  // Command words are spelled with hyphens and argument ids with underscores, as in `neck_pitch`.
  // Both are compared as plain strings, so renaming one in the tree needs the same change here.
  if (sub->name == "reboot-motors")
    return f.finish<RobotCommand>(robot::RebootMotors{f.ids("ids"), f.flag("json")});
  if (sub->name == "do")
    return f.finish<RobotCommand>(robot::Do{f.required<string>("skill"), f.flag("json")});
  if (sub->name == "mode") return f.finish<RobotCommand>(robot::Mode{f.flag("json")});
  if (sub->name == "look") {
    // All four numbers are required, and the statement order decides which one is reported:
    // without `y` and `z` the message names `y`.
    robot::Look value;
    value.x = f.required<double>("x");
    value.y = f.required<double>("y");
    value.z = f.required<double>("z");
    value.neck_pitch = f.required<double>("neck_pitch");
    value.json = f.flag("json");
    return f.finish<RobotCommand>(value);
  }
  return unrecognized(sub->name);
}

std::expected<PadCommand, std::string> read_pad(const args::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "status") return f.finish<PadCommand>(pad::Status{f.flag("json")});
  if (sub->name == "bindings") return f.finish<PadCommand>(pad::Bindings{f.flag("json")});
  if (sub->name == "bind") {
    pad::Bind value{f.required<string>("button"), f.required<string>("skill"), f.flag("json")};
    return f.finish<PadCommand>(std::move(value));
  }
  if (sub->name == "reset")
    return f.finish<PadCommand>(pad::Reset{f.optional<string>("button"), f.flag("json")});
  if (sub->name == "pair") {
    // Both stay empty when not given; no default timeout is filled in here.
    pad::Pair value{f.optional<string>("mac"), f.optional<std::uint32_t>("timeout"),
                    f.flag("json")};
    return f.finish<PadCommand>(std::move(value));
  }
  if (sub->name == "forget")
    return f.finish<PadCommand>(pad::Forget{f.required<string>("mac"), f.flag("json")});
  return unrecognized(sub->name);
}

std::expected<UpdateCommand, std::string> read_update(const args::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "check")
    return f.finish<UpdateCommand>(update::Check{f.optional<string>("component")});
  if (sub->name == "apply") {
    // Only `component` can make this fail. `version`, `git_ref` and `from` are independent
    // optionals, so more than one may be set in the result.
    update::Apply value;
    value.component = f.required<string>("component");
    value.version = f.optional<rpc::Version>("version");
    value.git_ref = f.optional<string>("git_ref");
    value.staging = f.flag("staging");
    value.from = f.optional<path>("from");
    value.dry_run = f.flag("dry_run");
    value.interrupt_sessions = f.flag("interrupt_sessions");
    return f.finish<UpdateCommand>(std::move(value));
  }
  if (sub->name == "rollback")
    return f.finish<UpdateCommand>(update::Rollback{f.required<string>("component")});
  if (sub->name == "reset-to-golden")
    return f.finish<UpdateCommand>(update::ResetToGolden{f.required<string>("component")});
  if (sub->name == "select") {
    // `version` is required here but optional for `pin` below, where leaving it out still gives a
    // valid command with an empty version.
    update::Select value{f.required<string>("component"), f.required<rpc::Version>("version")};
    return f.finish<UpdateCommand>(std::move(value));
  }
  if (sub->name == "pin") {
    update::Pin value{f.required<string>("component"), f.optional<rpc::Version>("version")};
    return f.finish<UpdateCommand>(std::move(value));
  }
  if (sub->name == "status") return f.finish<UpdateCommand>(update::StatusArgs{f.flag("json")});
  // No default is chosen here: a limit that the matches do not hold is a failure, not zero.
  if (sub->name == "log")
    return f.finish<UpdateCommand>(update::Log{f.required<std::uint64_t>("limit")});
  if (sub->name == "show") {
    update::Show value{f.optional<std::uint64_t>("run"), f.flag("json"), f.flag("no_journal")};
    return f.finish<UpdateCommand>(value);
  }
  // Reads no field, so `finish` cannot fail; it only converts to the group's variant.
  if (sub->name == "watch") return f.finish<UpdateCommand>(update::Watch{});
  return unrecognized(sub->name);
}

// No subcommand has a required field, so reading fails only for an absent or unknown subcommand.
std::expected<AccountCommand, std::string> read_account(const args::Matches& matches) {
  auto sub = chosen(matches);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "login")
    return f.finish<AccountCommand>(
        account::Login{f.flag("no_wait"), f.flag("force"), f.flag("json")});
  if (sub->name == "status") return f.finish<AccountCommand>(account::Status{f.flag("json")});
  if (sub->name == "logout") return f.finish<AccountCommand>(account::Logout{f.flag("json")});
  return unrecognized(sub->name);
}

// Lifts a group's reading into the top-level command.
template <class Variant, class Group>
std::expected<Command, std::string> as_command(std::expected<Group, std::string> group) {
  // `Variant` is named by the caller and `Group` deduced. For `net status`, `net::Status` sits in
  // a `NetCommand`, which is wrapped in `Net` and then in `Command`. A failure passes through with
  // its text unchanged.
  if (!group) return Failure(std::move(group.error()));
  return Command(Variant{std::move(*group)});
}

}  // namespace

// Expects the matches of `policy` itself, not the root. The `file` argument belongs to that same
// level and is left to `command_from_matches`.
std::expected<PolicyCommand, std::string> policy_command_from_matches(const args::Matches& policy) {
  auto sub = chosen(policy);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "list") return f.finish<PolicyCommand>(policy::List{f.flag("json")});
  if (sub->name == "load") {
    policy::Load value{f.required<string>("slot"), f.required<string>("source"), f.flag("json")};
    return f.finish<PolicyCommand>(std::move(value));
  }
  if (sub->name == "add") {
    // Only `name` and `source` are required. The others stay empty when absent, so a `hold` that
    // was not given remains distinct from a `hold` of 0.
    policy::Add value;
    value.name = f.required<string>("name");
    value.source = f.required<string>("source");
    value.hold = f.optional<double>("hold");
    value.unwind = f.optional<double>("unwind");
    value.command = f.optional<string>("command");
    value.unwind_command = f.optional<string>("unwind_command");
    value.json = f.flag("json");
    return f.finish<PolicyCommand>(std::move(value));
  }
  if (sub->name == "remove")
    return f.finish<PolicyCommand>(policy::Remove{f.required<string>("name"), f.flag("json")});
  if (sub->name == "search")
    return f.finish<PolicyCommand>(policy::Search{f.required<string>("query"), f.flag("json")});
  if (sub->name == "check") return f.finish<PolicyCommand>(policy::Check{f.flag("json")});
  // The version is taken as plain text here, unlike the `rpc::Version` read for the `update`
  // group, so its form is not checked at this point.
  if (sub->name == "update")
    return f.finish<PolicyCommand>(policy::Update{f.optional<string>("version"), f.flag("json")});
  if (sub->name == "reset")
    return f.finish<PolicyCommand>(policy::Reset{f.optional<string>("slot"), f.flag("json")});
  return unrecognized(sub->name);
}

// Like the policy reader, it takes its own command's matches, not the root.
std::expected<DetectorCommand, std::string> detector_command_from_matches(
    const args::Matches& detector) {
  auto sub = chosen(detector);
  if (!sub) return Failure(sub.error());
  Fields f(*sub->matches);
  if (sub->name == "check") return f.finish<DetectorCommand>(detector::Check{f.flag("json")});
  if (sub->name == "update")
    return f.finish<DetectorCommand>(
        detector::Update{f.optional<string>("version"), f.flag("json")});
  return unrecognized(sub->name);
}

// Commands without subcommands read their fields through `f`; groups pass `m` to their reader,
// which goes one level further down. The socket and configuration paths of the root are not read
// here but by `global_options_from_matches`.
std::expected<Command, std::string> command_from_matches(const args::Matches& root) {
  auto sub = chosen(root);
  if (!sub) return Failure(sub.error());
  const args::Matches& m = *sub->matches;
  Fields f(m);
  const std::string_view name = sub->name;
  if (name == "frame") return f.finish<Command>(Frame{f.required<path>("output")});
  if (name == "net") return as_command<Net>(read_net(m));
  if (name == "system") return as_command<System>(read_system(m));
  if (name == "robot") return as_command<Robot>(read_robot(m));
  // Has no arguments, so there is no missing field for `finish` to report.
  if (name == "quack") return Command(Quack{});
  if (name == "chorale")
    return f.finish<Command>(Chorale{f.flag("off"), f.optional<std::uint8_t>("piece")});
  if (name == "theremin") return f.finish<Command>(Theremin{f.flag("off")});
  if (name == "configure")
    return f.finish<Command>(Configure{f.required<path>("file"), f.flag("list"), f.flag("json")});
  if (name == "pad") return as_command<Pad>(read_pad(m));
  if (name == "update") return as_command<Update>(read_update(m));
  if (name == "account") return as_command<Account>(read_account(m));
  if (name == "policy") {
    // Does not use `as_command`, because `file` has to be read from the `policy` level beside the
    // subcommand. The subcommand is read first, so its failure is reported ahead of a missing
    // `file`.
    auto command = policy_command_from_matches(m);
    if (!command) return Failure(std::move(command.error()));
    return f.finish<Command>(Policy{std::move(*command), f.required<path>("file")});
  }
  if (name == "zorl-detector") return as_command<ZorlDetector>(detector_command_from_matches(m));
  // Only presence is checked: a rate of 0 passes this reading.
  if (name == "monitor")
    return f.finish<Command>(Monitor{f.required<std::uint32_t>("hz"), f.flag("json")});
  if (name == "health") return f.finish<Command>(Health{f.flag("json"), f.flag("check")});
  if (name == "version") return f.finish<Command>(Version{f.flag("json")});
  if (name == "logs") {
    // `boot` is signed, so a negative number such as -1 comes through unchanged, while `lines` is
    // unsigned.
    Logs value{f.required<string>("service"), f.required<std::size_t>("lines"),
               f.required<std::int32_t>("boot"), f.flag("json")};
    return f.finish<Command>(std::move(value));
  }
  if (name == "completions")
    return f.finish<Command>(Completions{f.required<args::Shell>("shell")});
  return unrecognized(name);
}

// Reads the root's own matches and never asks for a subcommand, so it works independently of
// `command_from_matches`. Every path is required: if `robot_socket` and `tof_socket` are both
// missing, the message names `robot_socket`, and the partly filled options are dropped.
std::expected<GlobalOptions, std::string> global_options_from_matches(const args::Matches& root) {
  Fields f(root);
  GlobalOptions options;
  options.socket = f.required<path>("socket");
  options.robot_socket = f.required<path>("robot_socket");
  options.pad_config = f.required<path>("pad_config");
  options.config_socket = f.required<path>("config_socket");
  options.pad_socket = f.required<path>("pad_socket");
  options.tof_socket = f.required<path>("tof_socket");
  options.media_socket = f.required<path>("media_socket");
  return f.finish(std::move(options));
}

}  // namespace gaitctl
