/*
 * Pairs, lists and forgets gamepads and edits what their buttons do. run_pad sends status, pair
 * and forget through a tunerd session, while bindings, bind and reset work directly on the
 * parameter file at pad_config. The file commands need no running daemon: gaitd is asked for its
 * skills only to check names, and joyd picks up a changed file by itself. On boards with the
 * marker file, pairing also stops linkd for a while and power-cycles the Bluetooth adapter.
 */
#include <gaitctl/commands/pad/linkd_pause.hpp>
#include <gaitctl/commands/pad/pad.hpp>
#include <gaitctl/commands/pad/pad_bindings.hpp>
#include <gaitctl/commands/pad/pad_text.hpp>
#include <gaitctl/commands/pad/quiet_child.hpp>
#include <gaitctl/commands/pad/robot_skills.hpp>
#include <gaitctl/commands/shared/json_or_record.hpp>
#include <gaitctl/commands/shared/param_file_probe.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <gaitd_params/binding_edit.hpp>
#include <records/reader.hpp>
#include <rpc/pad_records.hpp>
#include <rpc/pad_status_records.hpp>
#include <zorl/overloaded.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace gaitctl::commands {

namespace {

namespace fs = std::filesystem;

// Exit code of its own for a pairing that tunerd carried out but that did not succeed, apart from
// kLocalFailure and kUsage.
constexpr std::uint8_t kPairingFailed = 5;
constexpr std::string_view kPicksItUp = "  joyd picks this up within a second\n";

// Boards whose Bluetooth stack cannot bond a pad while linkd holds the
// adapter carry this marker. Below $ZORL_STATE_DIR when that is set (tests
// point it at a folder of their own), else below /var/lib/robot.
fs::path weird_ble_marker() {
  const char* dir = std::getenv("ZORL_STATE_DIR");
  return fs::path(dir != nullptr && *dir != '\0' ? dir : "/var/lib/robot") / "weird-ble";
}

ToolError local_failure(const zorl::Error& error) {
  return {error.text, kLocalFailure};
}

// --- pads, through tunerd -------------------------------------------------

void show_pad_status(const rpc::PadStatusResult& status) {
  fmt::print("{}\n", pad_status_text(status));
}

// Unlike the status and forget reports, this one returns a result, because an answered call can
// still hold a failed pairing.
ToolResult<void> pad_pair_report(const rpc::PadPairResult& paired) {
  return std::visit(
      zorl::Overloaded{
          [](const rpc::pad_pair_result::Paired& p) -> ToolResult<void> {
            fmt::print("paired  {} {}\n", p.pad.name, p.pad.mac);
            fmt::print("{}", p.pad.connected ? "joyd is driving from it now.\n"
                                             : "bonded; it will connect on its own in a moment.\n");
            return {};
          },
          [](const rpc::pad_pair_result::Failed& f) -> ToolResult<void> {
            std::string message(pairing_failure_sentence(f.reason));
            // The detail goes on a line of its own below the sentence for the reason.
            if (f.detail) message += "\n" + *f.detail;
            return std::unexpected(ToolError{std::move(message), kPairingFailed});
          },
      },
      paired.outcome);
}

void power_cycle_adapter() {
  // The second command runs only if the first succeeded. A failure is a warning, and pairing goes
  // ahead regardless.
  const bool cycled =
      run_quietly({"bluetoothctl", "power", "off"}) && run_quietly({"bluetoothctl", "power", "on"});
  if (cycled) {
    // The adapter takes a moment to come back before it can search.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } else {
    std::fputs(
        "warning: could not power-cycle the Bluetooth adapter, so this pairing may fail. A "
        "reboot has the same effect.\n",
        stderr);
  }
}

// Prepares the board if needed, asks tunerd to pair, and brings linkd back once the result is
// shown. The hints and warnings go to stderr, which keeps stdout for the answer.
ToolResult<void> pair(const pad::Pair& command, DaemonClient& client) {
  if (!command.json) {
    std::fputs(
        "looking for a gamepad in pairing mode — on an Xbox pad, press the small Sync button on "
        "the top edge (not the Xbox button, which switches it off); on a Pro Controller, hold its "
        "Sync button until the player lights sweep\n",
        stderr);
  }
  // Stays empty unless linkd was found running on a marked board, so a linkd that was already
  // stopped is not started afterwards.
  std::optional<LinkdPause> pause;
  std::error_code ignored;
  // The error code overload does not throw; a marker that cannot be examined counts as absent.
  if (fs::exists(weird_ble_marker(), ignored)) {
    if (linkd_active()) {
      // Constructed before the stop, because its constructor blocks SIGINT and SIGTERM and starts
      // the watcher that restarts linkd if one of them arrives.
      pause.emplace();
      if (pause->stop()) {
        std::fputs("paused linkd while the pad bonds; it comes back on its own\n", stderr);
      } else {
        std::fputs(
            "warning: could not stop linkd, so this pairing may fail on this board. Try:\n sudo "
            "systemctl stop linkd\n",
            stderr);
      }
    }
    // Done on each marked board, whether or not linkd was running, and after the attempt to stop
    // it.
    power_cycle_adapter();
  }

  auto outcome = json_or_record<rpc::PadPairResult>(
      client, rpc::Method::of<rpc::MethodId::pad_pair>({command.mac, command.timeout}),
      command.json, pad_pair_report);
  if (!pause) return outcome;
  // linkd comes back after the outcome has been shown, a failure included.
  if (!outcome)
    outcome = std::unexpected(ToolError{"", static_cast<std::uint8_t>(report(outcome.error()))});
  // Buffered output has to appear before resume, which waits for systemctl to start linkd.
  std::fflush(stdout);
  // Does nothing if the stop failed, since LinkdPause restarts only what it stopped.
  pause->resume();
  return outcome;
}

ToolResult<void> forget(const pad::Forget& command, DaemonClient& client) {
  return json_or_record<rpc::PadForgetResult>(
      client, rpc::Method::of<rpc::MethodId::pad_forget>({command.mac}), command.json,
      [&](const rpc::PadForgetResult& forgot) {
        // A pad that was not paired is reported in words but is not an error.
        if (forgot.removed) {
          fmt::print(
              "forgot {}\nThe pad still has its half of the bond. Press Sync before pairing it "
              "again.\n",
              command.mac);
        } else {
          fmt::print("{} was not paired\n", command.mac);
        }
      });
}

// Opens the session first and then picks the handler at compile time. The last branch takes
// whatever is neither Status nor Pair, which for the calls from run_pad is Forget.
template <class Subcommand>
ToolResult<void> through_tunerd(const Subcommand& command, const GlobalOptions& endpoints) {
  auto client = open_session(kTunerd, endpoints.config_socket);
  if (!client) return std::unexpected(std::move(client.error()));
  if constexpr (std::is_same_v<Subcommand, pad::Status>) {
    return json_or_record<rpc::PadStatusResult>(
        *client, rpc::Method::of<rpc::MethodId::pad_status>(), command.json, show_pad_status);
  } else if constexpr (std::is_same_v<Subcommand, pad::Pair>) {
    return pair(command, *client);
  } else {
    return forget(command, *client);
  }
}

// --- bindings, in the parameter file ---------------------------------------

ToolResult<void> bindable(std::string_view button) {
  if (pad::is_bindable(button)) return {};
  return std::unexpected(
      ToolError{fmt::format("no bindable button called {}; expected one of {}",
                            records::quoted(button), gaitd_params::PadParams::button_names_text()),
                kUsage});
}

ToolResult<void> bindings(const pad::Bindings& command, const gaitd_params::PadParams& file,
                          const GlobalOptions& endpoints) {
  // Pairs every bindable button with its skill in the file, if it has one.
  const auto pairs = pad::binding_pairs(pad::kBindableButtons, file);
  if (command.json) {
    // Keeps "no entry" apart from "bound to nothing": a missing skill becomes null, an empty one
    // stays an empty string. The text form shows both as (nothing).
    json::Object object;
    for (const auto& [button, skill] : pairs)
      object.insert_or_assign(std::string(button), skill ? json::Value(*skill) : json::Value());
    print_json_line(object);
    return {};
  }
  // Asked for the text form only, so JSON output never waits for gaitd. Without an answer the list
  // is still printed, without notes on unknown skills and with a closing line that says so.
  const auto skills = fetch_robot_skills(endpoints.robot_socket);
  std::string text;
  for (const auto& [button, skill] : pairs) {
    const std::string bound = skill.value_or("");
    std::string_view note;
    if (bound.empty())
      note = "  (nothing)";
    else if (skills && std::ranges::find(*skills, bound) == skills->end())
      note = "  — this robot has no such skill";
    text += fmt::format("{:10}  {}{}\n", button, bound, note);
  }
  text += skills ? "\n`gaitctl pad bind <button> <skill>` changes one; joyd picks it up within a "
                   "second.\n"
                 : "\ngaitd is not answering, so the names above were not checked against it.\n";
  fmt::print("{}", text);
  return {};
}

// Checks the button, then the skill, then write access, and changes the file last, so a refused
// command leaves it as it was.
ToolResult<void> bind(const pad::Bind& command, const GlobalOptions& endpoints) {
  if (auto ok = bindable(command.button); !ok) return ok;
  // An empty skill unbinds the button and has no name to check.
  if (!command.skill.empty()) {
    // Without an answer from gaitd the name is taken as given.
    if (const auto skills = fetch_robot_skills(endpoints.robot_socket);
        skills && std::ranges::find(*skills, command.skill) == skills->end()) {
      return std::unexpected(ToolError{
          fmt::format(
              "this robot has no skill called {} — it has {}", records::quoted(command.skill),
              skills->empty() ? std::string("none") : fmt::format("{}", fmt::join(*skills, ", "))),
          kUsage});
    }
  }
  // Checked ahead of the edit so that missing write access is reported by itself and not as a
  // failed edit.
  if (auto writable = policy::check_writable(endpoints.pad_config); !writable) return writable;
  if (auto written =
          gaitd_params::edit::set_pad_binding(endpoints.pad_config, command.button, command.skill);
      !written) {
    return std::unexpected(local_failure(written.error()));
  }
  if (command.json) {
    print_json_line(json::Object{{"button", command.button}, {"skill", command.skill}});
    return {};
  }
  if (command.skill.empty())
    fmt::print("{} does nothing now\n{}", command.button, kPicksItUp);
  else
    fmt::print("{} runs {}\n{}", command.button, command.skill, kPicksItUp);
  return {};
}

// Puts one button or all of them back to the built-in defaults, writing only those that differ.
// The names are collected as views, so the command and the button table must outlive them.
ToolResult<void> reset(const pad::Reset& command, const gaitd_params::PadParams& file,
                       const GlobalOptions& endpoints) {
  std::vector<std::string_view> buttons(std::begin(pad::kBindableButtons),
                                        std::end(pad::kBindableButtons));
  // A named button replaces the full list, after the same check that bind makes.
  if (command.button) {
    if (auto ok = bindable(*command.button); !ok) return ok;
    buttons = {*command.button};
  }
  const auto defaults = gaitd_params::PadParams::defaults();
  const auto changed = pad::changed_bindings(buttons, file, defaults);
  // With nothing to change the file is not touched, so the command succeeds even without write
  // access.
  if (!changed.empty()) {
    if (auto writable = policy::check_writable(endpoints.pad_config); !writable) return writable;
    std::vector<gaitd_params::edit::PadBinding> resets;
    for (std::string_view button : changed)
      resets.push_back({button, *defaults.skill_for_button(button)});
    // All changes go into one call instead of a write for each button.
    if (auto written = gaitd_params::edit::set_pad_bindings(endpoints.pad_config, resets);
        !written) {
      return std::unexpected(local_failure(written.error()));
    }
  }
  // Lists just the buttons that were changed; the array is empty when all were at their defaults.
  if (command.json) {
    json::Array names;
    for (std::string_view button : changed) names.emplace_back(std::string(button));
    print_json_line(json::Object{{"reset", std::move(names)}});
    return {};
  }
  if (changed.empty()) {
    fmt::print("already the default\n");
    return {};
  }
  for (std::string_view button : changed)
    fmt::print("{} runs {}\n", button, *defaults.skill_for_button(button));
  fmt::print("{}", kPicksItUp);
  return {};
}

// Reads the file for all three commands. bind does not use the contents, yet it too stops here if
// the file cannot be read.
template <class Subcommand>
ToolResult<void> in_the_file(const Subcommand& command, const GlobalOptions& endpoints) {
  auto file = gaitd_params::read_path(endpoints.pad_config);
  if (!file) return std::unexpected(local_failure(file.error()));
  if constexpr (std::is_same_v<Subcommand, pad::Bindings>) {
    return bindings(command, *file, endpoints);
  } else if constexpr (std::is_same_v<Subcommand, pad::Bind>) {
    return bind(command, endpoints);
  } else {
    return reset(command, *file, endpoints);
  }
}

}  // namespace

// The visitor names each alternative, so adding a subcommand to PadCommand fails to compile until
// it is routed here.
ToolResult<void> run_pad(const PadCommand& command, const GlobalOptions& endpoints) {
  return std::visit(zorl::Overloaded{
                        [&](const pad::Status& c) { return through_tunerd(c, endpoints); },
                        [&](const pad::Pair& c) { return through_tunerd(c, endpoints); },
                        [&](const pad::Forget& c) { return through_tunerd(c, endpoints); },
                        [&](const pad::Bindings& c) { return in_the_file(c, endpoints); },
                        [&](const pad::Bind& c) { return in_the_file(c, endpoints); },
                        [&](const pad::Reset& c) { return in_the_file(c, endpoints); },
                    },
                    command);
}

}  // namespace gaitctl::commands
