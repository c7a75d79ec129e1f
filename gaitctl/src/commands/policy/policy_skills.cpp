/*
 * Adds one-shot skills to the parameter file and removes them from it. Adding resolves the source
 * to a path, checks what the manifest says about it, combines manifest values with command-line
 * ones, and writes the entry only once all of that has succeeded. On the text output path, a
 * change is followed by a request to gaitd to reload, whose failure is reported but does not fail
 * the command. A manifest exists only for fetched policies, so a local file has to get its run
 * time from the command line.
 */
#include <gaitctl/commands/policy/policy_skills.hpp>
#include <gaitctl/commands/policy/policy_source.hpp>
#include <gaitctl/commands/policy/reload_policies.hpp>
#include <gaitctl/commands/policy/skill_entry.hpp>
#include <gaitctl/commands/shared/param_file_probe.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/value_kinds.hpp>
#include <gaitd_params/none_value.hpp>
#include <gaitd_params/skill_edit.hpp>

#include <fmt/format.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

namespace gaitctl::policy {

namespace {

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

ToolError usage(std::string message) {
  return {std::move(message), kUsage};
}

// Only a policy fed a constant command can run as a one-shot skill.
ToolResult<void> check_encoding(std::string_view name, const rpc::PolicyFetchResult& manifest) {
  // A manifest that names no encoding passes; only a stated encoding other than "constant" is
  // turned down.
  if (!manifest.encoding) return {};
  const std::string encoding = ascii_lower(*manifest.encoding);
  if (encoding == "constant") return {};
  if (encoding == "phase") {
    return std::unexpected(usage(fmt::format(
        "{} is driven by a phase the daemon generates, so it cannot be a one-shot skill — it is a "
        "ground pick: `gaitctl policy load ground_pick <source>` puts it in that slot",
        name)));
  }
  if (encoding == "posture_flag") {
    return std::unexpected(usage(fmt::format(
        "{} is driven by a posture flag the daemon flips, so it cannot be a one-shot skill — it "
        "is a sit↔stand: `gaitctl policy load sitstand <source>` puts it in that slot",
        name)));
  }
  return std::unexpected(usage(fmt::format(
      "{}'s manifest says its command encoding is {}, which this daemon does not know how to "
      "drive — a skill needs a constant command",
      name, encoding)));
}

// A missing manifest or a missing kind counts as not perpetual.
bool is_perpetual(const std::optional<rpc::PolicyFetchResult>& manifest) {
  return manifest && manifest->kind && ascii_lower(*manifest->kind) == "perpetual";
}

// The command line's hold wins over the manifest's `duration_s`. For example, `--hold 3` with a
// manifest of 5 gives 3, and no hold gives 5. With neither, the error depends on whether the
// manifest declares the policy perpetual.
ToolResult<double> run_time(const Add& command,
                            const std::optional<rpc::PolicyFetchResult>& manifest) {
  std::optional<double> hold = command.hold;
  if (!hold && manifest) hold = manifest->duration_s;
  if (!hold) {
    if (is_perpetual(manifest)) {
      return std::unexpected(usage(fmt::format(
          "{} holds until it is told otherwise, so it has no length of its own — say how long "
          "with `--hold`. How to come back it does declare, if its manifest carries "
          "`command.idle` and `unwind_s`",
          command.name)));
    }
    return std::unexpected(
        usage("its manifest does not say how long it runs; give `--hold <seconds>`"));
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative values. It
  // also covers a length taken from the manifest.
  if (!(*hold > 0)) return std::unexpected(usage("--hold must be positive"));
  return *hold;
}

// The policy file the entry names, with the manifest when it came from the hub.
struct SkillSource {
  std::string path;
  std::optional<rpc::PolicyFetchResult> manifest;
};

// Tries the "none" value first, then a path on this machine, then a fetch, so an existing file
// wins over a repository reference spelled the same way. An error while resolving an existing path
// ends the search instead of falling through to a fetch.
ToolResult<SkillSource> skill_source(const Add& command, const std::filesystem::path& patchd,
                                     bool json) {
  if (gaitd_params::is_none_value(command.source)) return SkillSource{"none", std::nullopt};
  auto local = existing_path(command.source);
  if (!local) return std::unexpected(std::move(local.error()));
  if (*local) return SkillSource{std::move(**local), std::nullopt};
  auto fetched = fetch_policy(patchd, split_reference(command.source));
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  // Kept out of JSON mode, where standard output should carry just the JSON line.
  if (!json) commands::print_out(fetched_lines(fetched->file, *fetched));
  // Copied before the manifest is moved, since the returned struct needs both the path and the
  // whole manifest.
  std::string path = fetched->path;
  return SkillSource{std::move(path), std::move(*fetched)};
}

ToolResult<std::array<double, 3>> twist_or_zero(const std::optional<std::string>& text) {
  if (!text) return std::array<double, 3>{0.0, 0.0, 0.0};
  return parse_twist(*text);
}

}  // namespace

// Needs exactly three pieces: "0.2,0,0.5" gives {0.2, 0, 0.5}, while "0.2,0" fails the count.
// Empty pieces are kept, so "1,2," passes the count with an empty third piece that goes on to the
// number reader.
ToolResult<std::array<double, 3>> parse_twist(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::string_view rest = text;;) {
    const auto comma = rest.find(',');
    pieces.push_back(rest.substr(0, comma));
    // The last piece is stored before this test, so text without a comma still yields one piece.
    // When no comma is left, `substr` with `npos` takes all the remaining text.
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::array<double, 3> twist{};
  if (pieces.size() != twist.size())
    return std::unexpected(usage(fmt::format("{} is not three comma-separated numbers", text)));
  for (std::size_t i = 0; i < twist.size(); ++i) {
    auto number = cli::float_value().read(pieces[i]);
    if (!number) return std::unexpected(usage(fmt::format("{} is not a number", pieces[i])));
    twist[i] = std::any_cast<double>(*number);
  }
  return twist;
}

// Returns nothing on purpose for its callers: the file is already saved by now, so a failed or
// declined reload only changes the message.
void reload_notice(const std::filesystem::path& robot_socket) {
  const auto reloaded = commands::reload_gaitd_policies(robot_socket);
  commands::print_out(reloaded && *reloaded
                          ? "  the robot is re-reading its skills\n"
                          : "  gaitd did not pick it up — it will at the next start\n");
}

}  // namespace gaitctl::policy

namespace gaitctl::commands {

ToolResult<void> run_policy_add(const policy::Add& command, const std::filesystem::path& file,
                                const GlobalOptions& endpoints) {
  // Tested before the source is resolved, so a file that cannot be written stops the command
  // before any download.
  if (auto writable = policy::check_writable(file); !writable) return writable;
  auto source = policy::skill_source(command, endpoints.socket, command.json);
  if (!source) return std::unexpected(std::move(source.error()));
  // Refers into `source`, which therefore has to stay alive and unmoved until the function ends.
  const std::optional<rpc::PolicyFetchResult>& manifest = source->manifest;
  if (manifest) {
    if (auto runnable = policy::check_encoding(command.name, *manifest); !runnable) return runnable;
  }
  auto hold = policy::run_time(command, manifest);
  if (!hold) return std::unexpected(std::move(hold.error()));
  auto twist = policy::twist_or_zero(command.command);
  if (!twist) return std::unexpected(std::move(twist.error()));
  // Parsed even though a manifest may supply `idle` below, because an explicit unwind command
  // takes precedence and must be valid.
  auto unwind_twist = policy::twist_or_zero(command.unwind_command);
  if (!unwind_twist) return std::unexpected(std::move(unwind_twist.error()));

  gaitd_params::SkillDef skill{.name = command.name,
                               .path = source->path,
                               .duration = *hold,
                               .command = *twist,
                               .unwind = *unwind_twist};
  // Manifest values fill only the unwind settings the user left out. If the manifest says 2 s and
  // the user gives `--unwind 1`, the entry gets 1; without the option it gets 2. The chain and
  // action scale come from the manifest alone.
  if (manifest) {
    if (!command.unwind_command && manifest->idle) skill.unwind = *manifest->idle;
    if (!command.unwind && manifest->unwind_s) skill.unwind_s = *manifest->unwind_s;
    skill.chain = manifest->chain;
    skill.params.action_scale = manifest->action_scale;
  }
  if (command.unwind) skill.unwind_s = *command.unwind;
  // The first change to the parameter file; each earlier failure returns with no entry written.
  if (auto written = gaitd_params::edit::upsert_skill_entry(file, skill); !written)
    return std::unexpected(ToolError{written.error().text, kLocalFailure});

  if (command.json) {
    print_json_line(json::Object{{"added", command.name}});
    return {};
  }
  print_out(fmt::format("{} added, {}s\n", command.name, *hold));
  if (skill.unwind_s > 0) {
    print_out(fmt::format("  then {}s coming back before the gait takes over\n", skill.unwind_s));
  } else if (policy::is_perpetual(manifest)) {
    print_out("  no unwind: the gait takes over the moment it ends\n");
  }
  policy::reload_notice(endpoints.robot_socket);
  print_out(
      fmt::format("  `gaitctl robot do {}` runs it, once the policy is driving\n", command.name));
  return {};
}

ToolResult<void> run_policy_remove(const policy::Remove& command, const std::filesystem::path& file,
                                   const GlobalOptions& endpoints) {
  if (auto writable = policy::check_writable(file); !writable) return writable;
  // Success carries a flag: false means there was no such skill. That case is reported to the user
  // but still counts as success, and no reload is requested.
  auto removed = gaitd_params::edit::remove_skill_entry(file, command.name);
  if (!removed) return std::unexpected(ToolError{removed.error().text, kLocalFailure});
  if (command.json) {
    print_json_line(json::Object{{"removed", *removed}});
  } else if (*removed) {
    print_out(fmt::format("{} removed\n", command.name));
    policy::reload_notice(endpoints.robot_socket);
  } else {
    print_out(fmt::format("no skill named {} in {}\n", command.name, file.string()));
  }
  return {};
}

}  // namespace gaitctl::commands
