// The subcommands of the three groups whose trees are built by their own
// builders: robot, policy and update.
#include <gaitctl/command_tree.hpp>
#include <gaitctl/value_kinds.hpp>

#include <charconv>

#include "tree_parts.hpp"

namespace gaitctl::cli {

using args::Arg;
using args::Command;

namespace {

// The neck's default is the number 0.0, shown as its shortest text.
const std::string& neck_pitch_default() {
  // The text is built on the first call, by a lambda run on the spot, and kept for the rest of the
  // program; the language runs this initialiser once even when several threads arrive together.
  // Living inside the function rather than at namespace scope, it is ready whenever a caller needs
  // it, with no dependence on the order in which other files set up their globals. The lambda is
  // there because the buffer and the pointer into it take several statements, while a static has
  // room for a single initialiser.
  static const std::string text = [] {
    // Thirty-two bytes leave room to spare: the longest shortest-form double, such as
    // -2.2250738585072014e-308, takes 24 characters, and the 0.0 written here takes one. Another
    // default can therefore be put in below without resizing the buffer, and the size error that
    // to_chars can report does not arise.
    char buffer[32];
    // Called without a format or a precision, to_chars writes the fewest characters that read back
    // as the same double, so 0.0 gives `0`, where std::to_string would give `0.000000`. It also
    // ignores the locale, so a default with a fraction would keep its decimal point on any system.
    // `ptr` is one past the last character written, here `buffer + 1`.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, 0.0).ptr;
    // to_chars adds no closing zero, so the string is built from the two pointers, and the range
    // from `buffer` to `buffer + 1` gives a length of one. Built from `buffer` alone, it would run
    // on into bytes that were never written. The string holds its own copy of the characters,
    // which it must, because the buffer is gone as soon as the lambda returns.
    return std::string(buffer, end);
  }();
  // Each call hands out the same stored string, so the reference stays good until the program's
  // statics are torn down. It is const because a change made through it would alter the default in
  // every tree built afterwards.
  return text;
}

}  // namespace

// Adds the robot group's subcommands to the Command it is given and hands that back. It declares
// names, arguments and help; none of the actions described here run while the tree is built. `do`
// takes its skill as plain text with no value kind, since the names live in each robot's config
// and cannot be listed here. The ids of `reboot-motors` are not required, and leaving them out
// means all servos, so whoever handles the command must read an empty list as every servo and not
// as nothing to do.
Command robot_subcommands(Command robot) {
  // The parameter is a named object, so the cast is needed for the chain to take it over; `robot`
  // must not be read after this. In `look`, negative numbers are allowed because the arguments are
  // coordinates: in `look 1 0.5 -0.1` the last one would otherwise look like an option. The three
  // fill in the order declared, giving x = 1, y = 0.5 and z = -0.1. The neck default is handed
  // over as text, the form a typed value has too. `--toggle` rules out `--off` because one asks
  // for a fixed state and the other for the opposite of the present one.
  return std::move(robot)
      .subcommand(
          Command("init")
              .about("Power the joints and ramp to the home pose, over about two seconds")
              .long_about(paragraphs(
                  {"Power the joints and ramp to the home pose, over about two seconds.",
                   "**This moves every joint.** Have the robot on its stand, or hold it. Needs no "
                   "policy — a robot with no walking network can still stand — and it is what the "
                   "gamepad's Start does on its way to driving, so running this by hand is for the "
                   "bench rather than the everyday path.",
                   "Works whatever gravity says — a robot lying on the floor is exactly the one "
                   "that needs it, and being down never refuses anything."}))
              .arg(json_flag()))
      .subcommand(
          Command("enable")
              .about("Hand the robot to its policy, or take it back")
              .long_about(paragraphs(
                  {"Hand the robot to its policy, or take it back.",
                   "**This is the gamepad's Start button**, and the difference from `init` is the "
                   "whole point: `init` powers the joints and position-ramps to the home pose with "
                   "nothing balancing, while this gives the robot to the policy, which then holds "
                   "it up. A biped cannot stand by being commanded to a pose — in simulation, "
                   "where nobody is steadying it, `init` puts the robot on the floor and `enable` "
                   "stands it up from sitting.",
                   "The console has had this button since it existed; the CLI did not, which is a "
                   "gap nobody noticed until a robot with no hands to hold it needed one."}))
              .arg(Arg::flag("off").help(
                  "Take it back: the policy stops driving and the robot holds its pose"))
              .arg(Arg::flag("toggle")
                       .help("Flip whichever state it is in — what Start does, and what a client "
                             "cannot get right by remembering, because the robot's state moves "
                             "without asking it")
                       .conflicts_with("off"))
              .arg(json_flag()))
      .subcommand(
          Command("relax")
              .about("Cut power to the joints")
              .long_about(paragraphs(
                  {"Cut power to the joints.",
                   "**The robot collapses** if nothing is holding it. This is what you want before "
                   "picking it up or putting it away, and it is the only way back to limp short of "
                   "cutting power.",
                   "Not the same as stopping: `robot.stop` zeroes the velocity and keeps the robot "
                   "standing, and pressing Start again disables the policy while still holding "
                   "the pose."}))
              .arg(Arg::flag("yes").help("Let go without asking"))
              .arg(json_flag()))
      .subcommand(
          Command("reboot-motors")
              .about("Reboot servos: every one of them, or only the ids given")
              .long_about(paragraphs(
                  {"Reboot servos: every one of them, or only the ids given.",
                   "The way back from a servo in hardware error (overload, overheating) without "
                   "pulling the battery. Torque goes off on every joint first, so hold the robot "
                   "or have it down; the rebooted servos come back with torque off and their gains "
                   "restored on the next write. Then `robot init` or Start."}))
              .arg(Arg::positional("ids").multiple().value(u8_value()).help(
                  "Servo ids, space separated. None means all"))
              .arg(json_flag()))
      .subcommand(
          Command("do")
              .about("Run a one-shot skill by name — `roulade`, `kick_left`, `ground_pick`, "
                     "`sit_toggle`, or whatever else this robot has")
              .long_about(paragraphs(
                  {"Run a one-shot skill by name — `roulade`, `kick_left`, `ground_pick`, "
                   "`sit_toggle`, or whatever else this robot has.",
                   "Not a fixed list any more: the one-shots are config, so a robot answers to the "
                   "names in its own `[[policy.skill]]` entries. `gaitctl monitor` names them, and "
                   "an unknown one is refused with the ones this robot does have.",
                   "The same requests the gamepad's buttons send, for a bench without a pad. The "
                   "policy must be enabled and driving."}))
              .arg(Arg::positional("skill").required())
              .arg(json_flag()))
      .subcommand(Command("mode")
                      .about("Which drive mode this gaitd runs: walk or roller. Changes nothing")
                      .arg(json_flag()))
      .subcommand(
          Command("look")
              .about("Point the camera at a trunk-frame point: X forward, Y left, Z up, metres")
              .long_about(paragraphs(
                  {"Point the camera at a trunk-frame point: X forward, Y left, Z up, metres.",
                   "The daemon runs the gaze IK against its own robot model and moves the head — "
                   "no sign conventions to remember. `gaitctl robot look 1 0 0` looks straight "
                   "ahead; `1 0.5 -0.1` looks ahead-left and slightly down. A point beyond the "
                   "head's reach gets the closest gaze the joints allow, and says so."}))
              .allow_negative_numbers()
              .arg(Arg::positional("x").required().value(float_value()))
              .arg(Arg::positional("y").required().value(float_value()))
              .arg(Arg::positional("z").required().value(float_value()))
              .arg(Arg::option("neck_pitch")
                       .value(float_value())
                       .default_value(neck_pitch_default())
                       .help("Neck posture to aim around, radians. The IK holds it rather than "
                             "solving it"))
              .arg(json_flag()));
}

// Adds the policy group's subcommands in the same way. Slots are plain text here: the seven names
// stand only in the help of `load`, and `reset` repeats their number, so a new slot means changing
// both texts. Leaving out the slot of `reset` means all of them, which is why it alone is not
// required. The two twist options of `add` carry no value kind either, so `0,1,0` stays one piece
// of text as far as this tree goes, and splitting it into three numbers is left to whoever reads
// the argument. `--hold` and `--unwind` do go through float_value().
Command policy_subcommands(Command policy) {
  // Positionals fill in the order they are declared, so that order is part of what users type:
  // `policy load walk none` gives slot `walk` and source `none`, and swapping the two declarations
  // would swap their meaning in every existing script. Ids are written with underscores but typed
  // with dashes, as `unwind_command` and the `--unwind-command` in the help show. Where a
  // subcommand has a long text, its first paragraph repeats the short one, so a change to either
  // belongs in both. `search` has a default query, so its argument has a value even when nothing
  // is typed.
  return std::move(policy)
      .subcommand(Command("list")
                      .about("What each slot is running, and where that file came from")
                      .arg(Arg::flag("json").help("Emit JSON instead of a table")))
      .subcommand(
          Command("load")
              .about("Run a different policy in one slot, from now on")
              .long_about(paragraphs(
                  {"Run a different policy in one slot, from now on.",
                   "Loaded live: if that slot's network is the one driving, the robot goes home "
                   "first and drives again from there; otherwise nothing moves. The path is "
                   "resolved against the directory you are in, and the file has to still be there "
                   "at the next boot — a slot whose file has gone falls back to this robot's own "
                   "policy and says so in `gaitctl health`."}))
              .arg(Arg::positional("slot").required().help(
                  "`walk`, `stand`, `sitstand`, `ground_pick`, `kick_left`, `kick_right` or "
                  "`roulade`"))
              .arg(Arg::positional("source")
                       .required()
                       .help("A file on this robot, a Hub repo to fetch it from, or `none` to "
                             "switch the slot off")
                       .long_help(paragraphs(
                           {"A file on this robot, a Hub repo to fetch it from, or `none` to "
                            "switch the slot off.",
                            "A path if it exists here; otherwise `org/name`, optionally with "
                            "`@revision` and `:file` — `quillet/walk-policy`, or `…@v2`, or "
                            "`…:policy.onnx`. The file part is only needed for a repo carrying "
                            "more than one, which none published so far does."})))
              .arg(json_flag()))
      .subcommand(
          Command("add")
              .about("Add a one-shot skill — a policy the robot runs when asked, by name")
              .long_about(paragraphs(
                  {"Add a one-shot skill — a policy the robot runs when asked, by name.",
                   "`gaitctl policy add polite-bow quillet/polite-bow` fetches it, reads how long "
                   "it runs from its manifest, and writes the entry. Then `gaitctl robot do "
                   "polite-bow`, or a pad button once bindings exist.",
                   "A policy that ends itself needs nothing else. One that holds until told "
                   "otherwise — `kind: perpetual`, like the published flamingo — has no length of "
                   "its own, so `--hold` and `--unwind` say how long to hold it and how long to "
                   "come back before the gait takes over. Without those the robot would be handed "
                   "back mid-pose."}))
              .arg(Arg::positional("name").required().help(
                  "What to call it. This is what `gaitctl robot do <name>` and a pad button will "
                  "use"))
              .arg(Arg::positional("source").required().help(
                  "A file on this robot, or a Hub repo — `org/name`, optionally `@revision` and "
                  "`:file`"))
              .arg(Arg::option("hold").value(float_value()).help(
                  "Seconds to run it. Taken from the manifest when it declares one"))
              .arg(Arg::option("unwind").value(float_value()).help(
                  "Seconds spent returning to a safe pose before handing back, and the twist to "
                  "hold while doing it — `--unwind 3.0` with `--unwind-command 0,1,0`"))
              .arg(Arg::option("command").value_name("X,Y,Z").help(
                  "The twist fed while it runs, as three comma-separated numbers. Zeros unless "
                  "given, which is what every one-shot published so far expects"))
              .arg(Arg::option("unwind_command")
                       .value_name("X,Y,Z")
                       .help("The twist fed while it unwinds. Zeros unless given"))
              .arg(json_flag()))
      .subcommand(Command("remove")
                      .about("Remove a one-shot skill by name")
                      .long_about(paragraphs(
                          {"Remove a one-shot skill by name.",
                           "A skill this robot's release ships — `roulade`, the kicks — comes back, "
                           "since removing the config entry only removes the override. Switching "
                           "one off for good is `policy add <name> none`."}))
                      .arg(Arg::positional("name").required())
                      .arg(json_flag()))
      .subcommand(Command("search")
                      .about("Look for policies on the Hub")
                      .long_about(paragraphs(
                          {"Look for policies on the Hub.",
                           "Everything it prints is written by whoever published the model — treat "
                           "a description as a claim, not a fact. `origin` says which ones are "
                           "ours."}))
                      .arg(Arg::positional("query").default_value("quillet").help(
                          "What to look for. `quillet` is what the published policies have in "
                          "common"))
                      .arg(json_flag()))
      .subcommand(Command("check")
                      .about("Is there a newer official policy set than the one installed?")
                      .long_about(paragraphs(
                          {"Is there a newer official policy set than the one installed?",
                           "Asks the Hub what revisions the set's own repo offers, against the one "
                           "on the board. Changes nothing, and an unreachable Hub is reported "
                           "rather than treated as a failure."}))
                      .arg(json_flag()))
      .subcommand(Command("update")
                      .about("Install an official policy set from the Hub and run it")
                      .long_about(paragraphs(
                          {"Install an official policy set from the Hub and run it.",
                           "The newest revision unless `--version` names one, which is also how to "
                           "go back to an older one. The robot returns to its home pose, re-reads "
                           "every slot, and drives again; slots you have loaded yourself are left "
                           "alone, because they point somewhere else."}))
                      .arg(Arg::option("version").help(
                          "A revision in the policy repo — a tag like `v2`. Omit for the newest"))
                      .arg(json_flag()))
      .subcommand(Command("reset")
                      .about("Put a slot back to the policy this robot shipped with. Omit the slot "
                             "for all of them")
                      .long_about(paragraphs(
                          {"Put a slot back to the policy this robot shipped with. Omit the slot "
                           "for all of them.",
                           "The undo, and the way out of a robot that walks badly: `gaitctl policy "
                           "reset` with no arguments returns every slot at once, which is the state "
                           "a robot left the factory in."}))
                      .arg(Arg::positional("slot").help("Which slot. Omit to reset all seven"))
                      .arg(json_flag()));
}

// Adds the update group's subcommands; the delicate part is which sources `apply` lets stand
// together. `--version` and `--ref` exclude each other and say so on both sides, `--staging`
// excludes `--ref`, and `--from` excludes `--staging`. `--staging` with `--version` has to stay
// allowed, since the help tells users to pair them to name one candidate. conflicts_with is given
// ids, not typed names: the option typed as `--ref` has the id `git_ref`, and that is the name the
// conflicts use. Renaming an id therefore means changing each conflict that mentions it.
Command update_subcommands(Command update) {
  // One declaration serves `apply`, `rollback`, `reset-to-golden`, `select` and `pin`, so the
  // component is required and spelled alike in all five. It is passed by name, without std::move,
  // because each later use needs it whole; moving it into the first would leave the others with
  // whatever remained. `check` declares an argument of the same name for itself, since there the
  // component may be left out to mean all of them. A setting added here reaches the five but not
  // `check`.
  Arg component = Arg::positional("component").required();
  // A version is given in three ways, each through version_value(): as an option of `apply`, where
  // leaving it out means the latest; as a required positional of `select`; and as an optional
  // positional of `pin`, where leaving it out means unpin. In `pin` it must follow the component,
  // because positionals fill in order and `pin daemon` has to set the component alone. `log`
  // defaults its limit to 20, so a value is there even when none is typed. `show` gives its run no
  // default, because absence there means the most recent run and no number could stand for that.
  return std::move(update)
      .subcommand(Command("check")
                      .about("Report whether an update is available. Changes nothing")
                      .arg(Arg::positional("component").help("Component to check; omit for all")))
      .subcommand(
          Command("apply")
              .about("Install the latest release, or an exact version")
              .arg(component)
              .arg(Arg::option("version")
                       .value(version_value())
                       .help("Exact version to install. Omit for whatever the source calls latest. "
                             "This is the primitive that makes release testing scriptable")
                       .conflicts_with("git_ref"))
              .arg(Arg::option("git_ref")
                       .long_name("ref")
                       .value_name("REF")
                       .help("Install what a branch last built, e.g. `--ref my-branch`")
                       .long_help(paragraphs(
                           {"Install what a branch last built, e.g. `--ref my-branch`.",
                            "Resolves to the moving `daemon-dev-<ref>` tag CI publishes on every "
                            "push, so the exact version — `0.2.0-dev.17.abc1234` — never has to be "
                            "typed. Dev builds are signed with the team key, so a robot only "
                            "accepts one if `allow_dev_keys` is on and that key is in its trusted "
                            "set: a customer robot refuses them.",
                            "Declared as conflicting with `--version` rather than letting one "
                            "silently take precedence: asking for both a ref and a version is a "
                            "mistake worth reporting, not one to resolve by guessing."}))
                       .conflicts_with("version"))
              .arg(Arg::flag("staging")
                       .help("Install the release candidate from the staging channel")
                       .long_help(paragraphs(
                           {"Install the release candidate from the staging channel.",
                            "A candidate is what `release.yml` published and nobody has promoted "
                            "yet. It is signed with the release key like any release, and carries "
                            "the version it will be promoted under — what makes it unreachable "
                            "otherwise is that it is flagged as a prerelease, which a plain "
                            "`apply` skips so that no robot drifts onto a build no one has "
                            "validated.",
                            "This is that filter's only opt-in, and it is per-command on purpose: "
                            "nothing on the board is left switched on afterwards, so the next "
                            "`apply` is back on stable. Pair it with `--version` to name one "
                            "candidate rather than the newest."}))
                       .conflicts_with("git_ref"))
              .arg(Arg::option("from")
                       .value(args::path_value())
                       .value_name("DIR")
                       .help("Install from a directory on this robot instead of from the "
                             "configured source")
                       .long_help(paragraphs(
                           {"Install from a directory on this robot instead of from the "
                            "configured source.",
                            "This is the path from a developer's laptop to the board: a push "
                            "script builds, signs with the dev key, copies the directory over and "
                            "ends with this command. The directory holds what a release is — "
                            "`<version>.manifest.json`, its `.minisig`, the artifact and the "
                            "artifact's `.minisig` — as the packaging step writes it.",
                            "This is an ordinary apply: preflight, signature, hash, compatibility, "
                            "the health gate and auto-rollback all still run, and a build that "
                            "does not come up is reverted. That is the whole difference from "
                            "`patchd install --from`, which forces the gate off and therefore "
                            "refuses to touch a live release at all.",
                            "Being local relaxes nothing: a build installs because the dev key is "
                            "in this robot's trusted set and `allow_dev_keys` is on, so a customer "
                            "robot refuses it exactly as it refuses `--ref`.",
                            "**Not under /tmp or /var/tmp.** `patchd.service` sets "
                            "`PrivateTmp=yes`, so the daemon that reads this directory has its own "
                            "pair of those and neither is the one a shell copied into. Preflight "
                            "names that case rather than letting it surface as a missing manifest "
                            "in a directory the caller can plainly see.",
                            "Declared as conflicting with `--staging`: a directory has no "
                            "channels, and the source layer says so too, but being told at parse "
                            "time is better than after a connection."}))
                       .conflicts_with("staging"))
              .arg(Arg::flag("dry_run").help("Verify everything, then stop before the symlink swap"))
              .arg(Arg::flag("interrupt_sessions")
                       .help("Proceed even if a telepresence session is active. Never bypasses "
                             "signature, hash, or compatibility checks")))
      .subcommand(Command("rollback").about("Return to the previously installed release").arg(component))
      .subcommand(
          Command("reset-to-golden").about("Return to the never-pruned known-good release").arg(component))
      .subcommand(Command("select")
                      .about("Activate an already-installed release without downloading")
                      .long_about(paragraphs(
                          {"Activate an already-installed release without downloading.",
                           "For `model` this switches library bundles; for `daemon` it is a "
                           "targeted revert."}))
                      .arg(component)
                      .arg(Arg::positional("version").required().value(version_value())))
      .subcommand(Command("pin")
                      .about("Refuse versions other than this one. Omit the version to unpin")
                      .arg(component)
                      .arg(Arg::positional("version").value(version_value())))
      .subcommand(Command("status")
                      .about("Per-component state")
                      .arg(Arg::flag("json").help("Emit JSON instead of a table")))
      .subcommand(
          Command("log")
              .about("Recent update attempts and outcomes, one line each, newest first")
              .long_about(paragraphs(
                  {"Recent update attempts and outcomes, one line each, newest first.",
                   "The first column is the run number — pass it to `update show` for what that "
                   "attempt actually did."}))
              .arg(Arg::option("limit").short_name('n').value(u64_value()).default_value("20")))
      .subcommand(
          Command("show")
              .about("Everything one update run did: phases, timings, the manifest, hook output, "
                     "restarts")
              .long_about(paragraphs(
                  {"Everything one update run did: phases, timings, the manifest, hook output, "
                   "restarts.",
                   "The question `update log` cannot answer. A log line says an update happened "
                   "and how it ended; this says what it *did*, from the record `patchd` wrote to "
                   "`/var/lib` as it went — which survives the swap, the rollback, and the power "
                   "cut a bad update can provoke, none of which the journal on this board survives "
                   "(`/var/log` is zram).",
                   "The journal for the same window is appended, scoped to the units the run "
                   "touched, so the account covers the daemons that were restarted and not only "
                   "`patchd`'s side of it."}))
              .arg(Arg::positional("run").value(u64_value()).help(
                  "Which run. Omit for the most recent, which is nearly always the one meant"))
              .arg(Arg::flag("json").help(
                  "Emit the transcript as JSON. No journal is spliced in — that half is a "
                  "rendering"))
              .arg(Arg::flag("no_journal")
                       .help("Skip the journal, and print the `journalctl` line instead of running "
                             "it")))
      .subcommand(Command("watch").about("Follow progress until interrupted"));
}

}  // namespace gaitctl::cli
