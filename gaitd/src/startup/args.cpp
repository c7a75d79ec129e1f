/*
 * Turns the command line into an Args value, or into an ArgsExit that holds a status and the text
 * to print. CommandLine builds a CLI11 tree whose callbacks write into one Staging; parse runs the
 * tree and maps CLI11's exceptions to exits, and finish turns the chosen subcommand into a
 * command. Help has a short and a long form, and the long texts are swapped in just before full
 * help is made. Parsing prints nothing itself: report writes the text of an ArgsExit and returns
 * its status.
 */
#include <gaitd/startup/args.hpp>

#include "args_values.hpp"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

namespace gaitd {

namespace {

using rpc::BusCommand;

constexpr std::string_view kName = "gaitd";

// Everything the parser writes into, before it becomes one `Args`.
struct Staging {
  Args args;
  std::string policy_path;
  // This value and the two 2000s below are what applies when no duration is typed. The default_str
  // texts on the options only appear in the help, so a change here needs the same change there.
  Milliseconds init_duration{2000};
  BusCommand::Move move{.duration_ms = 2000};
  // unassembled can start as true because the parser refuses center without its --unassembled
  // switch, so this struct is never used unless the switch was typed.
  BusCommand::Center center{.unassembled = true, .duration_ms = 2000};
  BusCommand::Capture capture;
  // These stay words until bus_command converts them, after the parser has checked each word and
  // their count.
  std::vector<std::string> mount_words;
  std::vector<std::string> help_words;
};

// CLI11 reads an empty string from a validator as acceptance and any other string as the refusal
// message, which then reaches the user through ParseError. The empty description keeps the
// validator from adding text to the help.
CLI::Validator check(std::function<std::string(const std::string&)> refusal) {
  return CLI::Validator([refusal](std::string& word) { return refusal(word); }, "");
}

// Each word is parsed twice: the check refuses a bad one with a message, and the callback parses
// it again to store it. CLI11 validates before it runs the callback, so the dereference sees only
// accepted words. For a std::uint8_t target, 300 is refused with the range 0 to 255. The target is
// held by reference and must outlive the parser.
template <class T>
CLI::Option* add_integer(CLI::App& app, const std::string& name, T& target,
                         const std::string& value_name) {
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& word) { target = *args_values::integer<T>(word); })
      ->type_name(value_name)
      ->check(check([](const std::string& word) {
        return args_values::integer<T>(word) ? std::string()
                                             : args_values::integer_refusal<T>(word);
      }));
}

// Works as add_integer does, with the finite-number rules of args_values::number.
CLI::Option* add_number(CLI::App& app, const std::string& name, double& target,
                        const std::string& value_name) {
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& word) { target = *args_values::number(word); })
      ->type_name(value_name)
      ->check(check([](const std::string& word) {
        return args_values::number(word) ? std::string() : args_values::number_refusal(word);
      }));
}

// The parser's tree over one `Staging`. Texts with a long form show it only
// under `--help` (and the help subcommand); `-h` shows the short form.
class CommandLine {
 public:
  // Order matters here. CLI11 copies the formatter, the help flags and the option defaults into a
  // subcommand when it is created, and the option defaults into an option when it is added. All of
  // them are therefore set before add_options and add_subcommands; set later, they would not reach
  // what already exists.
  CommandLine() {
    root_.name(std::string(kName));
    root_.formatter(std::make_shared<CLI::Formatter>());
    root_.set_help_flag("-h", "Print help (see more with '--help')");
    root_.set_help_all_flag("--help", "Print help (see a summary with '-h')");
    root_.set_version_flag("-V,--version", std::string(kName) + " " + std::string(kVersion),
                           "Print version");
    // One subcommand per level; beyond it, words are values of the subcommand
    // (so "help bus move" names a path instead of starting `bus`).
    root_.require_subcommand(0, 1);
    // A switch is typed or not: "--unassembled=false" must not read as the acknowledgement.
    root_.option_defaults()->disable_flag_override();
    add_options();
    add_subcommands();
  }

  // Gives the parsed Args, or an exit with status 0 for help and version and status 2 for a
  // refused line. Help and usage texts are those of the deepest subcommand reached before parsing
  // stopped.
  std::expected<Args, ArgsExit> parse(std::span<const std::string> words) {
    // CLI11's vector overload takes the words last first and consumes them from the back.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
      root_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      // The help and version exceptions derive from ParseError, so their handlers have to come
      // before the general one; otherwise a request for help would end as a refusal.
      return std::unexpected(ArgsExit{0, help_of(deepest(&root_), Form::brief)});
    } catch (const CLI::CallForAllHelp&) {
      return std::unexpected(ArgsExit{0, help_of(deepest(&root_), Form::full)});
    } catch (const CLI::CallForVersion&) {
      return std::unexpected(ArgsExit{0, std::string(kName) + " " + std::string(kVersion) + "\n"});
    } catch (const CLI::ParseError& e) {
      return std::unexpected(refusal(e.what(), deepest(&root_)));
    }
    return finish();
  }

 private:
  // Options of the daemon itself. The callbacks store into s_.args only when an option is typed,
  // so a member that was not mentioned keeps the value Args gives it.
  void add_options() {
    Args& a = s_.args;
    root_
        .add_option_function<std::string>(
            "--socket", [&a](const std::string& p) { a.socket = p; },
            "Socket to serve the `robot.*` API on. `patchd --robot-socket` must match")
        ->type_name("SOCKET")
        ->default_str(std::string(kDefaultSocket));
    root_
        .add_option_function<std::string>(
            "--params", [&a](const std::string& p) { a.params = p; },
            "Params file. Defaults to `/etc/robot/gaitd.toml`, which may be absent — an "
            "unprovisioned board comes up on defaults. A path given here must exist")
        ->type_name("PARAMS");
    root_
        .add_option_function<std::string>(
            "--port", [&a](const std::string& p) { a.port = p; },
            "Serial port override, for a board wired differently from the shipped default")
        ->type_name("PORT");
    auto* fake = root_.add_flag(
        "--fake", a.fake,
        "Run against a robot made of nothing. For laptop development and tests, and for the "
        "cases `--sim` does not cover: no physics, no falling over, positions that echo back "
        "perfectly");
    // An exclusion declared on one option works in both directions in CLI11, so the order of
    // --fake and --sim on the line does not matter.
    auto* sim = root_
                    .add_option_function<std::string>(
                        "--sim", [&a](const std::string& v) { a.sim = v; },
                        "Run against a robot in MuJoCo, at `host:port`")
                    ->type_name("SIM")
                    ->excludes(fake);
    long_text(sim,
              "Run against a robot in MuJoCo, at `host:port`.\n\n"
              "**The same daemon, a simulated body.** Everything above "
              "`zorl_control::io::RobotIo` — the loop, the policy, safety, fall detection, "
              "odometry, kinematics, every IPC call — is the code that runs on a robot, unchanged "
              "and unable to tell. `zorl_control::sim` has the protocol and the reasons for its "
              "shape; `docs/design/simulation.md` has what it is and is not a twin of.\n\n"
              "Nothing is connected until the first tick, and a simulator that goes away is "
              "retried on every tick after — restarting MuJoCo must not mean restarting the "
              "zorl.");
    auto* no_policy = root_.add_flag(
        "--no-policy", a.no_policy, "Do not load a policy: run the loop and hold the startup pose");
    long_text(no_policy,
              "Do not load a policy: run the loop and hold the startup pose.\n\n"
              "Distinct from a policy that failed to load, which is unhealthy. This is the "
              "configuration to use when the thing under test is the updater rather than the gait "
              "— nothing falls over when a deliberately broken release lands.");
    auto* read_only = root_.add_flag(
        "--read-only", a.read_only,
        "Read raw Feetech/FT5 telemetry inside gaitd. Blocks ALL motor writes and intents");
    // Together with the exclusions below, --fake, --read-only and --commissioning are mutually
    // exclusive. The parser does accept --sim with either of the last two.
    read_only->excludes(fake);
    root_
        .add_flag("--commissioning", a.commissioning,
                  "Commission ZO1910 joints through this service's socket and single bus owner")
        ->excludes(fake)
        ->excludes(read_only);
    root_.add_flag("--unhealthy", a.unhealthy,
                   "Report unhealthy. For exercising the updater's rollback path on a bench robot "
                   "without having to break a real build");
    root_.add_flag("--busy", a.busy,
                   "Report that it is not safe to restart, as if the robot were moving");
  }

  // Names registered here are matched again as strings in finish, so a new subcommand needs an
  // entry in both places.
  void add_subcommands() {
    root_.add_subcommand(
        "deployment-info",
        "Report the installed Z17 adapter identity without opening a bus or socket");
    auto* validate = root_.add_subcommand(
        "validate-policy",
        "Validate a deployment ONNX with the same loader, without opening a bus or socket");
    // PATH is required, so finish can use policy_path without testing for an empty value.
    validate->add_option("PATH", s_.policy_path)->type_name("PATH")->required();
    root_.add_subcommand(
        "bus-status",
        "Print the running daemon's native bus report over its socket. Does not open a UART");
    add_bus(*root_.add_subcommand(
        "bus", "Position, centre and calibrate joints through the running commissioning service"));
    root_.add_subcommand(
        "enable-policy",
        "Enable the configured policy through the running service; no UART is opened here");
    root_.add_subcommand("disable-policy",
                         "Disable policy motion through the running service (return to home)");
    root_.add_subcommand("relax", "Release all joints through the running motion service");
    auto* init = root_.add_subcommand("init", "Enable torque and move to the home pose, then exit");
    long_text(init,
              "Enable torque and move to the home pose, then exit.\n\n"
              "Explicit, and separate from running the daemon, because the control loop must "
              "never move the robot on its own: `gaitd` restarting during an update would "
              "otherwise make a standing robot lurch, which is both a fall risk and a confounder "
              "when the thing under test is the updater.");
    Milliseconds& duration = s_.init_duration;
    // The check and the callback both call parse_duration, so a word such as 500ms is stored as
    // 500 only after it was accepted. The error text of parse_duration is passed on unchanged.
    init->add_option_function<std::string>(
            "--duration",
            [&duration](const std::string& word) { duration = *parse_duration(word); })
        ->type_name("DURATION")
        ->default_str("2s")
        ->check(check([](const std::string& word) {
          auto span = parse_duration(word);
          return span ? std::string() : span.error();
        }));
    add_help_subcommand(root_);
  }

  // Zero subcommands are allowed so that a bare "bus" gets through the parser; finish answers it
  // with the bus help and status 2.
  void add_bus(CLI::App& bus) {
    bus.require_subcommand(0, 1);
    bus.add_subcommand("relax",
                       "Immediately interrupt commissioning movement and cut torque on all joints");
    bus.add_subcommand("reboot",
                       "Confirm torque-off, then reboot this Zero after returning the RPC reply");
    bus.add_subcommand(
        "shutdown", "Confirm torque-off, then power off this Zero after returning the RPC reply");

    auto* move = bus.add_subcommand(
        "move", "Move one identified servo in encoder counts, then release its torque");
    // The required options here and under capture mean that s_.move and s_.capture are fully set
    // by the time bus_command copies them.
    add_integer(*move, "--id", s_.move.id, "ID")->required();
    add_integer(*move, "--position", s_.move.position, "POSITION")->required();
    add_integer(*move, "--duration-ms", s_.move.duration_ms, "DURATION_MS")->default_str("2000");

    auto* center = bus.add_subcommand(
        "center", "Sequentially center loose, unassembled servos. Never a joint calibration");
    // Typing the switch is the operator's acknowledgement; its value is always true.
    center->add_flag("--unassembled")->required();
    add_integer(*center, "--duration-ms", s_.center.duration_ms, "DURATION_MS")
        ->default_str("2000");

    auto* capture = bus.add_subcommand(
        "capture", "Record a known physical joint angle using its current encoder position");
    add_integer(*capture, "--id", s_.capture.id, "ID")->required();
    add_number(*capture, "--angle-deg", s_.capture.angle_deg, "ANGLE_DEG")->required();
    add_integer(*capture, "--direction", s_.capture.direction, "DIRECTION")->required();
    add_number(*capture, "--min-deg", s_.capture.min_deg, "MIN_DEG")->required();
    add_number(*capture, "--max-deg", s_.capture.max_deg, "MAX_DEG")->required();

    bus.add_subcommand("calibration-status",
                       "Show the persisted calibration and what still prevents full control");

    auto* verify = bus.add_subcommand(
        "verify-imu", "Record that the official IMU mounting axes have been physically checked");
    // The switch has no target: being required, its presence is already proven when bus_command
    // sets confirmed to true.
    verify->add_flag("--confirmed")->required();
    // The comma delimiter makes "1,0,0,0" and "1 0 0 0" equal: both leave four words in
    // mount_words. The check runs on each piece after splitting, and any count other than four is
    // refused.
    verify
        ->add_option("--mount-wxyz", s_.mount_words,
                     "Sensor-to-trunk quaternion, scalar first. Omit to retain configured mounting")
        ->type_name("MOUNT_WXYZ")
        ->expected(4)
        ->delimiter(',')
        ->check(check([](const std::string& word) {
          return args_values::number(word) ? std::string() : args_values::number_refusal(word);
        }));
    add_help_subcommand(bus);
  }

  // Called once for the root and once for bus, so both "help bus move" and "bus help move" work.
  // The words share one list, since a command line can reach only one help subcommand.
  void add_help_subcommand(CLI::App& parent) {
    auto* help =
        parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("COMMAND", s_.help_words)->type_name("COMMAND");
  }

  // Only records the text. The option keeps its short description, which brief help shows, until
  // help_of asks for the full form.
  void long_text(CLI::Option* option, std::string text) {
    long_options_.emplace_back(option, std::move(text));
  }
  void long_text(const CLI::App* app, std::string text) { long_abouts_[app] = std::move(text); }

  // Without an argument, get_subcommands lists the subcommands that were parsed, not those that
  // exist. At most one is allowed per level, so following the first one leads to the last
  // subcommand typed, or returns app itself if there was none.
  static CLI::App* deepest(CLI::App* app) {
    while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
    return app;
  }

  // The app's name as typed: "gaitd bus move".
  static std::string path_of(const CLI::App* app) {
    // Builds the name from the leaf upwards, putting each parent in front: "move", then "bus
    // move", then "gaitd bus move".
    std::string path = app->get_name();
    for (const CLI::App* up = app->get_parent(); up != nullptr; up = up->get_parent())
      path = up->get_name() + " " + path;
    return path;
  }

  enum class Form : std::uint8_t { brief, full };

  // Its own help, whatever was chosen below it. The full form gives the
  // command's own long about text; a list of subcommands keeps the short ones.
  std::string help_of(CLI::App* app, Form form) {
    // Full help overwrites the short descriptions in the tree for good. That does no harm within
    // one parse, because help is the last thing produced before the exit is returned.
    if (form == Form::full) {
      for (auto& [option, text] : long_options_) option->description(text);
      // Only the command being described gets its long text. For root help, init therefore still
      // shows its one-line form in the list of subcommands.
      if (auto about = long_abouts_.find(app); about != long_abouts_.end())
        app->description(about->second);
    }
    return formatter()->make_help(app, path_of(app), CLI::AppFormatMode::Normal);
  }

  // The cast is valid because the constructor installs a CLI::Formatter. It is needed for
  // make_usage, which the base type returned by get_formatter does not offer.
  std::shared_ptr<CLI::Formatter> formatter() const {
    return std::static_pointer_cast<CLI::Formatter>(root_.get_formatter());
  }

  // Formats the error, the usage line of the command where parsing stopped, and a pointer to
  // --help. Status 2 also makes report choose the error stream.
  ArgsExit refusal(std::string_view message, const CLI::App* where) const {
    std::string text = "error: ";
    text += message;
    text += "\n\n";
    text += formatter()->make_usage(where, path_of(where));
    text += "\nFor more information, try '--help'.\n";
    return ArgsExit{2, std::move(text)};
  }

  // `help [COMMAND]...`: the long help of the command the words name.
  ArgsExit help_for(CLI::App* help) {
    // Words are looked up from the parent of the help command, so "bus help move" starts at bus.
    // With no words, the parent's own help is shown.
    CLI::App* target = help->get_parent();
    for (const std::string& word : s_.help_words) {
      CLI::App* next = nullptr;
      // An empty filter makes get_subcommands return every registered subcommand. The call without
      // arguments, as in deepest, would list only the parsed ones, and the words after help are
      // never parsed as subcommands.
      for (CLI::App* sub : target->get_subcommands({})) {
        if (sub->get_name() == word) next = sub;
      }
      // The usage shown belongs to the last command that was found: "help bus foo" is refused with
      // the usage of "gaitd bus".
      if (next == nullptr) return refusal("unrecognized subcommand '" + word + "'", target);
      target = next;
    }
    return ArgsExit{0, help_of(target, Form::full)};
  }

  // Runs only after a parse without exceptions, so required options are present and each checked
  // word is valid.
  std::expected<Args, ArgsExit> finish() {
    CLI::App* chosen = deepest(&root_);
    // Tested before the dispatch by name, because help exists under both the root and bus and
    // would otherwise be taken for a bus command.
    if (chosen->get_name() == "help") return std::unexpected(help_for(chosen));
    Args args = s_.args;
    // No subcommand means running the daemon itself, which is expressed by leaving args.command
    // unset.
    if (chosen == &root_) return args;

    // Climbs to the subcommand directly below the root. Dispatching on that one separates "gaitd
    // relax" from "gaitd bus relax", whose deepest names are the same. The climb ends because
    // chosen is known to lie below the root.
    const CLI::App* top = chosen;
    while (top->get_parent() != &root_) top = top->get_parent();
    const std::string& name = top->get_name();
    if (name == "deployment-info") {
      args.command = command::DeploymentInfo{};
    } else if (name == "validate-policy") {
      args.command = command::ValidatePolicy{s_.policy_path};
    } else if (name == "bus-status") {
      args.command = command::BusStatus{};
    } else if (name == "bus") {
      // `bus` alone shows what it can do, and counts as a refused command line.
      if (chosen == top) return std::unexpected(ArgsExit{2, help_of(chosen, Form::brief)});
      args.command = command::Bus{bus_command(chosen->get_name())};
    } else if (name == "enable-policy") {
      args.command = command::EnablePolicy{};
    } else if (name == "disable-policy") {
      args.command = command::DisablePolicy{};
    } else if (name == "relax") {
      args.command = command::Relax{};
    } else if (name == "init") {
      args.command = command::Init{s_.init_duration};
    } else {
      // Reached only if a subcommand was registered without a branch above.
      return std::unexpected(refusal("the subcommand '" + name + "' wasn't recognized", &root_));
    }
    return args;
  }

  // Maps the name of a bus subcommand to its request, taking typed values from the staging. A name
  // that matches nothing falls through to Relax, so a subcommand added in add_bus needs its own
  // branch here.
  BusCommand bus_command(const std::string& name) const {
    if (name == "reboot") return {BusCommand::Reboot{}};
    if (name == "shutdown") return {BusCommand::Shutdown{}};
    if (name == "move") return {s_.move};
    if (name == "center") return {s_.center};
    if (name == "capture") return {s_.capture};
    if (name == "calibration-status") return {BusCommand::CalibrationStatus{}};
    if (name == "verify-imu") {
      BusCommand::VerifyImu verify{.confirmed = true, .mount_wxyz = std::nullopt};
      // An empty list means --mount-wxyz was not typed, and mount_wxyz stays nullopt to tell that
      // apart from a typed quaternion.
      if (!s_.mount_words.empty()) {
        std::array<double, 4> wxyz{};
        // The parser has ensured four words that each convert, so neither the index nor the
        // dereference can fail.
        for (std::size_t i = 0; i < wxyz.size(); ++i)
          wxyz[i] = *args_values::number(s_.mount_words[i]);
        verify.mount_wxyz = wxyz;
      }
      return {verify};
    }
    return {BusCommand::Relax{}};  // "relax"
  }

  // The option callbacks keep references into this member, so a CommandLine must stay where it was
  // built for as long as it parses.
  Staging s_;
  CLI::App root_{"Robot control daemon"};
  // The option and app pointers used in these two members belong to root_ and stay valid as long
  // as it lives.
  std::vector<std::pair<CLI::Option*, std::string>> long_options_;
  std::map<const CLI::App*, std::string> long_abouts_;
};

}  // namespace

// The flag paired with the path says whether the user named it. A typed path must exist, while the
// default file may be absent.
Args::ParamsFile Args::params_file() const {
  if (params) return {*params, true};
  return {std::filesystem::path(kDefaultParamsFile), false};
}

// The parser lives only for this call. Args and ArgsExit own their strings, so nothing returned
// refers back to it.
std::expected<Args, ArgsExit> parse_args(std::span<const std::string> words) {
  CommandLine line;
  return line.parse(words);
}

std::expected<Args, ArgsExit> parse_args(int argc, const char* const* argv) {
  std::vector<std::string> words;
  // argv[0] is the program's name and is skipped; the parser uses kName instead.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return parse_args(words);
}

// Requested text, such as help or the version, goes to standard output, and refusals go to
// standard error. The returned status is meant as the exit code of the process.
int report(const ArgsExit& exit) {
  std::ostream& stream = exit.status == 0 ? std::cout : std::cerr;
  stream << exit.text << std::flush;
  return exit.status;
}

}  // namespace gaitd
