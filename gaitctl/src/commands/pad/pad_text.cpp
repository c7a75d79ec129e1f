/*
 * Turns pad and driver states into the sentences the user reads. The status text has one line per
 * pad, or a hint to pair when there is none, and closes with the driver's state. Driver states and
 * pairing failures are picked from tables by the enum's numeric value, so table order is part of
 * the contract with the rpc types.
 */
#include <gaitctl/commands/pad/pad_text.hpp>

#include <fmt/format.h>

#include <cstddef>

namespace gaitctl::commands {

namespace {

// Indexed by `status.driver` cast to a number. A new or moved enum value needs the same change
// here, or the wrong sentence is shown.
constexpr std::string_view kDriverStates[] = {
    "active — driving whatever pad connects",
    "restarting — it keeps exiting; check:  sudo journalctl -u joyd -b | tail -30",
    "FAILED to start — check:  sudo journalctl -u joyd -b | tail -30",
    "NOT running — start it:  sudo systemctl start joyd",
    "not installed — this release predates joyd.service",
    "unknown — could not ask systemd",
};

// Indexed by the numeric value of `rpc::PairFailure`, so entries follow that enum's order.
// Adjacent literals join into one entry; the commas alone separate entries.
constexpr std::string_view kPairingFailures[] = {
    "no gamepad in pairing mode. On an Xbox pad: switch it on with a short press of the Xbox "
    "button, then press the small Sync button on the top edge next to the USB-C port until the "
    "Xbox light flashes quickly — holding the Xbox button switches the controller off instead. "
    "Then try again",
    "more than one pad is in pairing mode; name the one you want by its address",
    "the pad was found but never finished pairing; try again",
    "this robot has no Bluetooth adapter yet. Just after a boot that is normal — hci0 appears "
    "about 73s in",
    "Bluetooth refused the pairing. If this fails every time, check /etc/bluetooth/main.conf: the "
    "`Privacy` setting decides whether a pad can bond at all, and it should read `Privacy = "
    "device`. Fix it with scripts/setup-board.sh and reboot, since it does not apply until then. "
    "Otherwise the pad had probably left pairing mode: press Sync again and re-run this while its "
    "light is flashing quickly",
    "pairing failed",
};

// Both flags matter: a connected pad that is not trusted works now but is lost at the next reboot,
// so that case is tested before the disconnected ones.
std::string_view pad_state(const rpc::Pad& pad) {
  if (pad.connected && pad.trusted) return "connected";
  if (pad.connected)
    return "connected, but NOT trusted — it will not reconnect after a reboot; re-run:  sudo "
           "gaitctl pad pair";
  if (pad.trusted) return "paired, not connected — switch the pad on";
  return "paired but NOT trusted — re-run:  sudo gaitctl pad pair";
}

}  // namespace

std::string pad_status_text(const rpc::PadStatusResult& status) {
  std::string text;
  // With no pads the loop below adds nothing, leaving this hint and the driver line.
  if (status.pads.empty()) text = "pad     none paired — run:  sudo gaitctl pad pair\n";
  for (const rpc::Pad& pad : status.pads)
    text += fmt::format("pad     {} {}  {}\n", pad.name, pad.mac, pad_state(pad));
  text += fmt::format("joyd    {}", kDriverStates[static_cast<std::size_t>(status.driver)]);
  return text;
}

std::string_view pairing_failure_sentence(rpc::PairFailure reason) {
  return kPairingFailures[static_cast<std::size_t>(reason)];
}

}  // namespace gaitctl::commands
