/*
 * Builds the argument tree for `gaitctl`: the names, help text, defaults and parse rules of its
 * commands, without running any of them. global_options is the entry point: it creates the root,
 * puts the options shared by all commands on it, then hands it to build_subcommands, which
 * attaches one builder's result per command. The builders share no state, so each can be changed
 * alone. Wherever a long text is given, its first paragraph repeats the short one apart from a
 * closing full stop, so the two have to be edited together.
 */
#include "gaitctl/command_tree.hpp"

#include <gaitctl/value_kinds.hpp>
#include <rpc/release.hpp>

#include "tree_parts.hpp"

namespace gaitctl::cli {

using args::Arg;
using args::Command;

namespace {

// Makes an option that takes a path and always has a value, so code reading it needs no branch for
// "not given". For example, path_option("socket", "/run/patchd.sock") yields /run/patchd.sock when
// the user leaves the option out. Both strings are taken by value and moved on, which leaves
// callers free to pass literals. The Arg is returned unfinished on purpose: help text and global()
// are chained on at the call site, because they differ from one path to the next.
Arg path_option(std::string id, std::string default_text) {
  return Arg::option(std::move(id)).value(args::path_value()).default_value(std::move(default_text));
}

// Builds `net`. The two subcommands that change nothing take only `--json`; `connect` and `forget`
// also need an SSID, and leaving it out fails in the parser, before any request could be made to
// `tunerd`. The SSID is an ordinary word to the parser, so a network name with spaces must be
// quoted in the shell.
Command net_command() {
  // `--psk` and `--psk-stdin` exclude each other through conflicts_with, which refers to the other
  // argument by its id, "psk_stdin", with an underscore, not by its spelling on the command line.
  // Renaming the flag means changing both places. Neither is required: giving neither is how an
  // open network is joined, so the code that runs `connect` has three cases to handle, not two.
  return Command("net")
      .about("Wifi. Served by `tunerd`, which drives NetworkManager")
      .subcommand_required()
      .subcommand(Command("status").about("SSID, signal and addresses. Changes nothing").arg(json_flag()))
      .subcommand(Command("scan").about("Networks in range, strongest first. Changes nothing").arg(json_flag()))
      .subcommand(
          Command("connect")
              .about("Join a network and store it, so the robot rejoins by itself afterwards")
              .arg(Arg::positional("ssid").required())
              .arg(Arg::option("psk")
                       .help("Passphrase. Omit for an open network")
                       .long_help(paragraphs(
                           {"Passphrase. Omit for an open network.",
                            "Prefer `--psk-stdin` on a shared machine: an argument is visible in "
                            "`ps` for the lifetime of the command, and this one is a credential."}))
                       .conflicts_with("psk_stdin"))
              .arg(Arg::flag("psk_stdin")
                       .help("Read the passphrase from stdin instead, so it never reaches the process list"))
              .arg(json_flag()))
      .subcommand(Command("forget")
                      .about("Forget a stored network")
                      .arg(Arg::positional("ssid").required())
                      .arg(json_flag()));
}

// Builds `system`, which covers the robot's identity and its power. Reading and writing are
// separate subcommands, `pin` beside `set-pin` and `info` beside `set-name`, so a forgotten
// argument is a parse error on the writing form and can't turn into a read.
Command system_command() {
  // subcommand_required makes a bare `gaitctl system` a usage error, so no handler has to decide
  // what the group alone would mean. `reboot` parses with or without `--yes`: the flag is only
  // carried through, and asking the user is the job of whatever runs the command. The digit count
  // of a PIN is likewise stated in the text and not tested at this stage.
  return Command("system")
      .about("The robot's name, identity and power")
      .subcommand_required()
      .subcommand(Command("info").about("Name, serial and uptime. Changes nothing").arg(json_flag()))
      .subcommand(Command("set-name")
                      .about("Rename the robot. This is the name a phone sees over Bluetooth")
                      .arg(Arg::positional("name").required())
                      .arg(json_flag()))
      .subcommand(Command("pin")
                      .about("Show the Bluetooth pairing PIN")
                      .long_about(paragraphs(
                          {"Show the Bluetooth pairing PIN.",
                           "Deliberately reachable here and NOT over Bluetooth: a PIN readable by an "
                           "unpaired peer would authorise nothing at all."}))
                      .arg(json_flag()))
      .subcommand(Command("set-pin")
                      .about("Set the Bluetooth pairing PIN. Six digits")
                      .arg(Arg::positional("pin").required())
                      .arg(json_flag()))
      .subcommand(Command("reboot")
                      .about("Reboot, cleanly, through systemd")
                      .arg(Arg::flag("yes").help("Reboot without asking"))
                      .arg(json_flag()));
}

// Builds `robot`. The bare command goes through robot_subcommands first, and the description and
// the subcommand rule are then set on what comes back, so any description set inside that helper
// would be replaced here. `update` and `policy` are put together in the same order.
Command robot_command() {
  return robot_subcommands(Command("robot"))
      .about("Power to the joints: stand the robot up, or let it go")
      .long_about(paragraphs(
          {"Power to the joints: stand the robot up, or let it go.",
           "Served by `gaitd`, which owns the motor bus — so unlike `gaitd init` these need no "
           "daemon stopped and cannot corrupt the bus by writing to it at the same time as the "
           "control loop."}))
      .subcommand_required();
}

// Builds `chorale`, a command with no subcommands: run bare it means start listening, and `--off`
// turns the same command into the stop request. Someone who only wants to join in therefore has
// nothing to choose.
Command chorale_command() {
  // `--piece` has no default, so leaving it out stays distinct from naming piece 0, and the robot
  // can pick for itself. u8_value only decides whether the text parses as a number of the right
  // size. Whether that id is in the catalogue is known to the robot, which is why an unknown id is
  // refused there and not by the parser.
  return Command("chorale")
      .about("Sing with other zorls: two in a room start a piece between themselves, and more join")
      .long_about(paragraphs(
          {"Sing with other zorls: two in a room start a piece between themselves, and more join.",
           "Starts *listening* — the robot goes on the air saying it is willing and watches for "
           "others. Nobody is in charge: the lower id conducts, which both zorls work out from the "
           "same beacons, so there is no election to lose. There is no shared clock either — the "
           "conductor's beat counter is the timebase.",
           "Refused by a robot whose config has not opted in (`[chorale] accept` in gaitd.toml, "
           "false by default), because a chorale moves the mouth and the head."}))
      .arg(Arg::flag("off").help("Stop and fall silent instead of starting"))
      .arg(Arg::option("piece").value(u8_value()).help(
          "Pin which piece this robot picks if it ends up conducting. A follower sings what the "
          "conductor's beacon names regardless, so to guarantee a song set it on every zorl. "
          "Unknown ids are refused with the robot's catalogue"));
}

// Builds `theremin`, with the same start and `--off` shape as `chorale`. Starting holds the
// terminal until Ctrl-C and then puts the instrument down, so `--off` matters when the client that
// started it is gone and can't do that. There is no `--json` here, as the output is a live readout
// for a person.
Command theremin_command() {
  return Command("theremin")
      .about("Play the zorl: the head's depth sensor becomes a theremin, and a hand in front of the "
             "beak is the pitch — closer is higher, and the mouth opens with the note")
      .long_about(paragraphs(
          {"Play the zorl: the head's depth sensor becomes a theremin, and a hand in front of the "
           "beak is the pitch — closer is higher, and the mouth opens with the note.",
           "Runs until Ctrl-C, printing what the instrument is doing, and puts it down on the way "
           "out. An explicit mode with nothing clever inside it: while it is up, the nearest thing "
           "in the playable band is the hand. Point the zorl at open space and it is silent; point "
           "it at a wall 40 cm away and it plays a steady note.",
           "The readout's last column is what the *sensor* said about the frame — how many zones "
           "carry a status the robot believes, then the count per status code. That line is the "
           "answer to every \"why did it stop playing\"."}))
      .arg(Arg::flag("off").help(
          "Put the instrument down instead of picking it up. For a theremin left up by a client "
          "that went away"));
}

// Builds `configure`, which serves two uses: the full-screen editor when run bare, and a plain
// printout with `--list`. They share `--file`, so a copied config can be looked at with `gaitctl
// configure --file ./gaitd.toml --list`, leaving the robot's own file alone.
Command configure_command() {
  // `--json` is declared by hand here, not with json_flag(), because it depends on another flag:
  // requires_arg names the id "list", so `gaitctl configure --json` alone is rejected while
  // `gaitctl configure --list --json` parses. Without that rule, asking for JSON would open the
  // editor or be silently ignored. The default path also appears in `policy` and in the global
  // `pad_config` option, so if the config file moves, all three must follow.
  return Command("configure")
      .about("Edit gaitd's config (/etc/robot/gaitd.toml) without reading a wall of comments")
      .long_about(paragraphs(
          {"Edit gaitd's config (/etc/robot/gaitd.toml) without reading a wall of comments.",
           "Every key the daemon knows, feature switches first, current value against default, one "
           "line of doc. SPACE toggles, ENTER edits, u reverts to default. Comments and anything "
           "this build does not know survive untouched, and nothing is written that gaitd's own "
           "validation would reject. The config is read once at gaitd's startup, so saving offers "
           "a restart. The file is root-owned: run as `sudo gaitctl configure` to write."}))
      .arg(path_option("file", "/etc/robot/gaitd.toml")
               .help("The file to edit. The default is where a provisioned robot keeps it"))
      .arg(Arg::flag("list")
               .help("Print what this robot changes from the defaults, and exit")
               .long_help(paragraphs(
                   {"Print what this robot changes from the defaults, and exit.",
                    "The question support asks first, answerable over ssh without a full-screen "
                    "editor. A robot nobody has touched prints nothing, which is the answer."})))
      .arg(Arg::flag("json").help("With `--list`, emit JSON for a support bundle").requires_arg("list"));
}

// Builds `pad`, which joins two concerns: bonding (`status`, `pair`, `forget`) and what the
// buttons run (`bindings`, `bind`, `reset`). The subcommands that deal with bindings take no file
// option of their own, as that path comes from the global `pad_config`. The five bindable buttons
// are listed in several help texts as plain words, so a change to the set has to be made in each
// of them, including the places that only say "five".
Command pad_command() {
  // Required and optional positionals carry meaning here. In `bind`, both are required, yet the
  // skill may be empty: `gaitctl pad bind a ""` passes because the argument is present, and it
  // switches the button off, while `gaitctl pad bind a` is an error. In `reset`, a missing button
  // means all five. In `pair`, the address may be left out because the robot can search, but
  // `forget` insists on it, so a bond is never dropped by guesswork. `--timeout` has no default,
  // so code can tell "not given" from a chosen number of seconds.
  return Command("pad")
      .about("The gamepad. Pair one, see what is paired, forget one")
      .long_about(paragraphs(
          {"The gamepad. Pair one, see what is paired, forget one.",
           "Driving is not a command here: `joyd.service` runs on its own and picks up whatever "
           "pad is connected, so pairing is the only step. `pad status` is how you find out "
           "whether that is working, and it answers the two questions separately — is a pad "
           "connected, and is `joyd` running — because a connected pad and a dead driver look "
           "identical from the outside."}))
      .subcommand_required()
      .subcommand(Command("status")
                      .about("Which pads this robot is paired to, and whether `joyd` is driving. "
                             "Changes nothing")
                      .arg(json_flag()))
      .subcommand(Command("bindings")
                      .about("What each of the pad's one-shot buttons runs")
                      .long_about(paragraphs(
                          {"What each of the pad's one-shot buttons runs.",
                           "Five are bindable: `a`, `x`, `lb`, `rb`, `dpad_down`. The rest are not "
                           "skills — Start toggles the policy, Y and B change what the sticks mean, "
                           "held Select powers the robot off — and the button that stops a robot is "
                           "the one worth not being able to lose."}))
                      .arg(json_flag()))
      .subcommand(Command("bind")
                      .about("Put a skill on a button")
                      .long_about(paragraphs(
                          {"Put a skill on a button.",
                           "`gaitctl pad bind a polite-bow`. The name is one of this robot's skills "
                           "— `gaitctl policy list` names them — and an empty name switches the "
                           "button off. `joyd` notices within a second; nothing needs restarting."}))
                      .arg(Arg::positional("button").required().help(
                          "`a`, `x`, `lb` or `rb` — the *bumpers*, since the analog triggers are "
                          "the mouth and the quack — or `dpad_down`"))
                      .arg(Arg::positional("skill").required().help(
                          "A skill this robot has, or `\"\"` to leave the button doing nothing"))
                      .arg(json_flag()))
      .subcommand(Command("reset")
                      .about("Put a button back to what it does on a robot nobody has configured. "
                             "Omit the button for all five")
                      .long_about(paragraphs(
                          {"Put a button back to what it does on a robot nobody has configured. "
                           "Omit the button for all five.",
                           "The undo for a session of trying skills, and the same shape as "
                           "`gaitctl policy reset`."}))
                      .arg(Arg::positional("button").help("Which button. Omit to reset all five"))
                      .arg(json_flag()))
      .subcommand(
          Command("pair")
              .about("Pair the gamepad that is in pairing mode now")
              .long_about(paragraphs(
                  {"Pair the gamepad that is in pairing mode now.",
                   "Put the pad in pairing mode first. On an Xbox controller: switch it on with a "
                   "short press of the Xbox button, then press the small **Sync** button on the top "
                   "edge, next to the USB-C port, until the Xbox light flashes quickly. Do NOT hold "
                   "the Xbox button itself — that switches the controller off. On a DualSense: hold "
                   "Create and PS together until the light bar flashes. On a Pro Controller (the "
                   "Switch-style pads): hold the small Sync button on the top edge until the player "
                   "lights sweep.",
                   "Then run this. No MAC address needed: the robot looks for a gamepad in pairing "
                   "mode and takes the one it finds.",
                   "**A pad already paired does not get in the way.** The robot prefers one in "
                   "pairing mode, so a second pad can be added without forgetting the first, and "
                   "both stay bonded — `joyd` drives whichever connects. With nothing new in "
                   "pairing mode this reports the pad already bonded, and re-asserts its trust, "
                   "after waiting out the search window; `--timeout` shortens that.",
                   "Once paired the pad is also *trusted*, which is what makes it reconnect by "
                   "itself after a reboot with nobody logged in. Nothing else is needed — "
                   "`joyd.service` is already running and starts driving when the pad connects."}))
              .arg(Arg::positional("mac").help(
                  "Which pad, when more than one is in pairing mode — or when it is hardware the "
                  "robot does not recognise as a gamepad. `pad pair` prints the addresses it saw "
                  "when it refuses"))
              .arg(Arg::option("timeout")
                       .value_name("SECONDS")
                       .value(u32_value())
                       .help("How long to look, in seconds"))
              .arg(json_flag()))
      .subcommand(Command("forget")
                      .about("Forget a pad, so it stops reconnecting to this robot")
                      .long_about(paragraphs(
                          {"Forget a pad, so it stops reconnecting to this robot.",
                           "Removes **the robot's half** of the bond, which is all a robot can "
                           "remove. The pad keeps its own half, so pairing it again needs it back in "
                           "pairing mode — otherwise it arrives with a key this robot no longer has "
                           "and the bond is refused."}))
                      .arg(Arg::positional("mac").required())
                      .arg(json_flag()));
}

// Builds `update`. What can be done under it comes from update_subcommands; only the summary and
// the rule that one of them must be named are set at this level, so a bare `gaitctl update` is a
// usage error and can't start anything.
Command update_command() {
  return update_subcommands(Command("update"))
      .about("Update and release management")
      .subcommand_required();
}

// Builds `account`. No subcommand takes an account name or a token: `login` learns the account
// from the approval made in a browser elsewhere, so no credential has to appear on the command
// line, in shell history or in the process list.
Command account_command() {
  // `--no-wait` and `--force` are independent and may be given together. The first affects only
  // how long this process stays, since polling goes on in `patchd`; the second affects the login
  // itself. For example, `gaitctl account login --force --no-wait` drops a code that is still
  // pending, prints a new one and returns, after which `gaitctl account status` shows how it went.
  return Command("account")
      .about("The Hugging Face account this robot belongs to")
      .long_about(paragraphs(
          {"The Hugging Face account this robot belongs to.",
           "A robot on a LAN needs no account: the console is a URL on the same wifi. An account is "
           "what lets a robot be reached from *outside* the LAN — it is how a rendezvous service "
           "knows which robots are yours.",
           "Signing in is a device-code flow: this prints a short code, you approve it on the "
           "account's web site from any device, and the robot picks up the token. There is no "
           "browser on the robot and no callback address, so it works over ssh and from a phone.",
           "`docs/design/remote-access-design.md` §2."}))
      .subcommand_required()
      .subcommand(
          Command("login")
              .about("Sign this robot in to a Hugging Face account")
              .arg(Arg::flag("no_wait")
                       .help("Print the code and exit instead of waiting for it to be approved")
                       .long_help(paragraphs(
                           {"Print the code and exit instead of waiting for it to be approved.",
                            "The robot keeps polling either way — the waiting is `patchd`'s, not "
                            "this process's — so `account status` picks up where this left off. "
                            "Ctrl-C does the same thing."})))
              .arg(Arg::flag("force")
                       .help("Sign in even though this robot already belongs to an account, or is "
                             "already waiting for a code to be approved")
                       .long_help(paragraphs(
                           {"Sign in even though this robot already belongs to an account, or is "
                            "already waiting for a code to be approved.",
                            "The second is how to abandon a code nobody is going to approve: the "
                            "login that was waiting is dropped, and an approval that arrives for "
                            "it afterwards is ignored."})))
              .arg(json_flag()))
      .subcommand(Command("status").about("Which account this robot belongs to").arg(json_flag()))
      .subcommand(Command("logout")
                      .about("Forget the account. The robot stops being reachable from outside the LAN")
                      .arg(json_flag()));
}

// Builds `policy`, whose subcommands come from policy_subcommands. The slot names in the long text
// are plain words, not read from the config keys they stand for, so adding or renaming a slot
// means editing this text too.
Command policy_command() {
  // `--file` is put on `policy` itself, so it's declared once for the whole group. Unlike the
  // socket paths on the root, it isn't marked global(), which keeps it from colliding with the
  // separate `--file` that `configure` declares. Its default makes a plain `load` write to the
  // config of a provisioned robot, and that is what lets a change outlive a reboot.
  return policy_subcommands(Command("policy"))
      .about("Which `.onnx` runs in which slot — try a policy, and put it back")
      .long_about(paragraphs(
          {"Which `.onnx` runs in which slot — try a policy, and put it back.",
           "Slots are `walk`, `stand`, `sitstand`, `ground_pick`, `kick_left`, `kick_right` and "
           "`roulade`. Each one is a config key; `load` writes it and `reset` removes it, so a "
           "change survives a reboot and undoing it is one command rather than an edit.",
           "The swap is live, without a restart and without going limp. Only a change to the "
           "network that is driving right now sends the robot to its home pose first; a `walk` "
           "reset while it sits, or a `stand` load while it walks, happens without the robot "
           "moving. A file that is not `obs[1,61] -> actions[1,14]` is refused before anything "
           "changes, and a load that fails anyway leaves the policy that was running in place — "
           "trying a gait must not be able to cost you the one you had.",
           "`docs/design/policy-channel-design.md`."}))
      .arg(path_option("file", "/etc/robot/gaitd.toml")
               .help("The config a change is written to. The default is where a provisioned robot "
                     "keeps it"))
      .subcommand_required();
}

// Builds the command typed as `zorl-detector`, with a hyphen, while the config section named in
// its help is `[zorl_detector]`, with an underscore. The two spellings belong to different things
// and must not be made to match. `check` only compares revisions; `update` installs one and
// restarts `visord`.
Command detector_command() {
  // In `update`, `--version` takes a value and means a detector revision, as in `gaitctl
  // zorl-detector update --version v2`. On the root the same spelling prints the release of
  // gaitctl, so this option must keep its place on the subcommand. It has no default, and that
  // absence is the request for the newest revision; a fixed default would pin every plain update
  // to one tag.
  return Command("zorl-detector")
      .about("The zorl detector — which model `visord` looks for other zorls with")
      .long_about(paragraphs(
          {"The zorl detector — which model `visord` looks for other zorls with.",
           "The model is trained in our detector repository and published on the Hub as our "
           "detector model; a robot installs it from there the way it installs the official policy "
           "set, into `/opt/robot/detector/current`, so a retrain is a tag rather than a daemon "
           "release. `[zorl_detector]` in the config says whether the detector runs at all "
           "(`gaitctl configure`); this is about which model it runs."}))
      .subcommand_required()
      .subcommand(Command("check")
                      .about("Is there a newer zorl detector than the one installed?")
                      .long_about(paragraphs(
                          {"Is there a newer zorl detector than the one installed?",
                           "Asks the Hub what revisions the detector's own repo offers, against the "
                           "one on the board. Changes nothing, and an unreachable Hub is reported "
                           "rather than treated as a failure."}))
                      .arg(json_flag()))
      .subcommand(Command("update")
                      .about("Install a zorl detector from the Hub and run it")
                      .long_about(paragraphs(
                          {"Install a zorl detector from the Hub and run it.",
                           "The newest revision unless `--version` names one, which is also how to "
                           "go back. `visord` is restarted onto it — the model is loaded once, at "
                           "its start — which drops the console's video for a moment; "
                           "`[zorl_detector] enabled` decides whether the detector then runs at "
                           "all."}))
                      .arg(Arg::option("version").help(
                          "A revision in the detector repo — a tag like `v2`. Omit for the newest"))
                      .arg(json_flag()));
}

// Builds `monitor`. It reads from more than one daemon, but the socket paths are global options on
// the root, which leaves only the frame rate and the output form to declare here.
Command monitor_command() {
  // The default rate is written as the text "10" because defaults are given in the form a user
  // would type, and the option's value parser is u32_value. `--json` is declared by hand since it
  // promises something other than the shared flag does: a stream with one object per line, not a
  // single document. Scripts read that stream line by line, so an object must never be spread over
  // several lines.
  return Command("monitor")
      .about("Watch what the robot is doing, live")
      .long_about(paragraphs(
          {"Watch what the robot is doing, live.",
           "This is the one window into the control loop. It shows what a client asked for "
           "alongside what was actually applied and why they differ — safety clamps things "
           "constantly, and \"the stick is forward and the robot is still\" is unreadable without "
           "the reason next to it. Every joint is there too, measured against commanded, so a "
           "servo that is not keeping up is visible rather than inferred, and the policy that is "
           "loaded is named — `walk` is a mode two releases with different gaits both report.",
           "On a terminal it repaints one frame in place: `q` quits, `↑`/`↓` scroll the joints if "
           "the window is too short for all of them. Redirected or piped it prints one line per "
           "tick instead, so `> log` and `| grep` behave; the joint vectors are in `--json`, which "
           "carries the whole state."}))
      .arg(Arg::option("hz").value(u32_value()).default_value("10").help(
          "Frames per second. The robot decimates server-side, so asking for less genuinely costs "
          "it less"))
      .arg(Arg::flag("json").help("One JSON object per line, for piping somewhere"));
}

// Builds `health`, which takes no subcommand, so the bare command is already the full report. The
// exit code is part of its contract with scripts: only an unhealthy or unreachable robot gives a
// non-zero one, and a new warning added to the report must not alter that.
Command health_command() {
  // `--check` has to stay opt-in. The login banner runs the plain command, so making a network
  // check the default would hold up each login for as long as the update sources take to answer,
  // and longest on a robot that is offline.
  return Command("health")
      .about("The full state of this robot: hardware and software")
      .long_about(paragraphs(
          {"The full state of this robot: hardware and software.",
           "Hardware from `gaitd` — the verdict the update system's health gate turns on, the loop "
           "and bus numbers behind it, the IMU, the battery and the motor temperatures. Software "
           "from `patchd` — what is running, what is installed, what is pinned, and how the last "
           "update went.",
           "One command because that is how the question arrives. \"What is wrong with this "
           "robot\" does not divide into hardware and software until after it is answered, and a "
           "robot that reverted a release an hour ago looks exactly like a robot with unpowered "
           "servos until both halves are on screen together.",
           "Exits non-zero when the robot is unhealthy or unreachable, so it can gate a script. "
           "Nothing else here affects the exit code: a flat pack, a hot motor and a pinned "
           "component are reported, not judged."}))
      .arg(Arg::flag("json").help("Machine-readable output, for scripts and support bundles"))
      .arg(Arg::flag("check").help(
          "Check each update source now, before reporting, rather than reporting the last "
          "scheduled check. Waits on the network, which is why it is not the default: the login "
          "banner runs `gaitctl health`"));
}

// Builds the `version` command, which is separate from the `--version` flag that global_options
// sets up on the root from rpc::kRelease. The flag needs no daemon, so it still answers when none
// is running; the command asks the daemons, and can therefore show a robot whose parts are on
// different releases.
Command version_command() {
  return Command("version")
      .about("What is running on this robot, and what is installed. The first thing to ask for in "
             "a support report")
      .long_about(paragraphs(
          {"What is running on this robot, and what is installed. The first thing to ask for in a "
           "support report.",
           "Distinct from `--version`, which reports only this binary. This asks every daemon."}))
      .arg(Arg::flag("json").help("Machine-readable output, for support bundles and scripts"));
}

// Builds `logs`. The service is checked by neither a value parser nor a list in this tree: the
// names in the help are text for the reader, and the fixed list that counts is kept by the side
// that reads the journal. A unit added there has to be added to this text as well.
Command logs_command() {
  // allow_negative_numbers is needed for `--boot`: in `gaitctl logs gaitd -b -1` the parser would
  // otherwise take `-1` for an unknown option and not for the previous boot. For the same reason
  // its value is signed, while `--lines` is a count. The limit on lines is applied by `tunerd`,
  // not here, so `-n 2000` parses and the reply still holds at most 500 lines.
  return Command("logs")
      .about("The tail of one daemon's journal, read by `tunerd` — so no `sudo` and no "
             "`systemd-journal` group")
      .long_about(paragraphs(
          {"The tail of one daemon's journal, read by `tunerd` — so no `sudo` and no "
           "`systemd-journal` group.",
           "The same call `zorlctl logs` makes over Bluetooth, and the same fixed list of units. "
           "For following or searching, `journalctl` is the tool; this is the short answer to "
           "\"what did it say\"."}))
      .allow_negative_numbers()
      .arg(Arg::positional("service").required().help(
          "`gaitd`, `linkd`, `tunerd`, `patchd`, `joyd`, `visord`, `rangerd`, `bluetooth` or "
          "`NetworkManager`. The `.service` suffix is optional"))
      .arg(Arg::option("lines").short_name('n').value(count_value()).default_value("100").help(
          "How many lines from the end. `tunerd` caps a reply at 500 lines and 48 KiB, and says "
          "when it dropped older lines to fit"))
      .arg(Arg::option("boot").short_name('b').value(i32_value()).default_value("0").help(
          "Which boot: `0` is this one, `-1` the one before it"))
      .arg(json_flag());
}

// Builds `completions`. The shell is required, not guessed from the environment, and goes through
// shell_value, so an unsupported name is refused before anything reaches stdout. That matters
// because the output is usually redirected into a file that a shell will later source. The last
// paragraph of the long text is an example command to copy.
Command completions_command() {
  return Command("completions")
      .about("Print a shell completion script on stdout")
      .long_about(paragraphs(
          {"Print a shell completion script on stdout.",
           "Generated from this binary's own command tree, so the completions a robot offers are "
           "the commands that robot's release actually has. `install.sh` therefore drops a loader "
           "that sources this at shell start rather than a snapshot of it: the snapshot would go "
           "stale the first time an update adds a subcommand.",
           "gaitctl completions bash > /usr/share/bash-completion/completions/gaitctl"}))
      .arg(Arg::positional("shell").required().value(shell_value()).help(
          "bash, zsh, fish, elvish or powershell"));
}

}  // namespace

// Attaches every top-level command to the given root and returns it. A new command needs a builder
// above and a line here; a builder that isn't listed here never reaches the user. `frame` and
// `quack` are written in place because they are only a few lines long.
Command build_subcommands(Command root) {
  // The root is a by-value parameter that is moved into the chain, so the tree is handed along and
  // not copied at this step. The default output of `frame` is a bare file name, unlike the
  // absolute paths used elsewhere, so the image lands in the directory the command is run from.
  // `quack` takes no arguments at all.
  return std::move(root)
      .subcommand(Command("frame")
                      .about("Save one fresh raw UYVY frame; geometry is printed to stderr")
                      .arg(path_option("output", "frame.uyvy")))
      .subcommand(net_command())
      .subcommand(system_command())
      .subcommand(robot_command())
      .subcommand(Command("quack").about(
          "Play this robot's quack. The loudest way to tell zorls apart: every robot's voice is "
          "generated from its SoC serial, so the one that answers — in a voice that is only its "
          "own — is the one you're SSH'd into"))
      .subcommand(chorale_command())
      .subcommand(theremin_command())
      .subcommand(configure_command())
      .subcommand(pad_command())
      .subcommand(update_command())
      .subcommand(account_command())
      .subcommand(policy_command())
      .subcommand(detector_command())
      .subcommand(monitor_command())
      .subcommand(health_command())
      .subcommand(version_command())
      .subcommand(logs_command())
      .subcommand(completions_command());
}

// Returns the complete tree, not only the options: the global ones are added first, then
// build_subcommands fills in the commands. A caller that wants the parser needs just this one
// call, and must not pass the result through build_subcommands again, or the commands would be
// registered twice.
Command global_options() {
  // The root is a named variable because it is used in two steps: the options are added to it
  // first, and it is moved away afterwards.
  Command root("gaitctl");
  // The result of this chain is not stored, so the code relies on arg() changing root in place.
  // Each path is marked global() so that it can follow the subcommand, as in `gaitctl monitor
  // --tof-socket /tmp/tof.sock`. Ids are shared with the commands below, so a subcommand shouldn't
  // reuse one such as "socket" for something else. Each daemon has an option of its own, so one
  // socket can be pointed elsewhere, for instance at a test server, while the rest keep their
  // defaults.
  root.arg(path_option("socket", "/run/patchd.sock").help("Path to the patchd socket").global())
      .arg(path_option("robot_socket", "/run/gaitd.sock")
               .help("Path to the gaitd socket. Used by `health` and `version`, the two commands "
                     "that ask the robot about itself rather than telling the update engine to do "
                     "something")
               .global())
      .arg(path_option("pad_config", "/etc/robot/gaitd.toml")
               .help("Where the pad's button bindings live — the same file everything else is "
                     "configured in")
               .global())
      .arg(path_option("config_socket", "/run/tunerd.sock")
               .help("Path to the tunerd socket — wifi and the robot's identity")
               .global())
      .arg(path_option("pad_socket", "/run/joyd/pad.sock")
               .help("Path to `joyd`'s raw input tap, which `monitor` reads the pad's own event "
                     "stream from")
               .long_help(paragraphs(
                   {"Path to `joyd`'s raw input tap, which `monitor` reads the pad's own event "
                    "stream from.",
                    "Optional in the only sense that matters: nothing fails when it is absent. "
                    "`monitor` says the tap is not there and carries on showing the robot."}))
               .global())
      .arg(path_option("tof_socket", "/run/rangerd/tof.sock")
               .help("Path to `rangerd`'s depth stream, which `monitor` draws the ToF matrix from")
               .long_help(paragraphs(
                   {"Path to `rangerd`'s depth stream, which `monitor` draws the ToF matrix from.",
                    "Optional in the same sense as the pad tap, and more often absent: most zorls "
                    "have no ToF fitted, and `monitor` says so in the block rather than failing."}))
               .global())
      .arg(path_option("media_socket", "/run/visord/media.sock")
               .help("Local camera snapshot socket")
               .global());
  // After this move root must not be used again. The summary, version and subcommand rule are set
  // on the returned command, and the rule makes a bare `gaitctl` a usage error. The release text
  // is copied into a std::string, so the tree owns its version.
  return build_subcommands(std::move(root))
      .about("Local robot control")
      .version(std::string(rpc::kRelease))
      .subcommand_required();
}

}  // namespace gaitctl::cli
