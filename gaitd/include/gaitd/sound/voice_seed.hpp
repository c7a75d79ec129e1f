#pragma once
// The robot's voice seed from the identity of its board, so that a robot
// sings with the same voice after every restart.
//
// The identity text is the first of: $ZORL_IDENTITY when set at all (as it
// is, even empty; invalid UTF-8 replaced), the serial-number file (invalid
// UTF-8 replaced, NULs and Unicode white space trimmed from both ends), the
// machine-id file (strict UTF-8, white space trimmed). The seed is the first
// four bytes of the text's SHA-256, big-endian.
//
// Reads the variable and at most two files on every call; caches nothing and
// touches no shared state, so any thread may call it (in the daemon, the
// control thread building the sound player).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace gaitd::sound {

// Where the board's identity is read; tests point both into a folder of their own.
struct IdentityFiles {
  std::filesystem::path serial_number = "/proc/device-tree/serial-number";
  std::filesystem::path machine_id = "/etc/machine-id";
};

// Neither file could be read: `text` is always "neither
// /proc/device-tree/serial-number nor /etc/machine-id is readable", whatever
// the paths; `cause` says why the machine-id file failed.
struct IdentityUnreadable {
  std::string text;
  std::string cause;
};

std::expected<std::uint32_t, IdentityUnreadable> device_identity_seed(
    const IdentityFiles& files = {});

// The seed of the bank's ".seed" file: UTF-8 text, trimmed of Unicode white
// space, up to its first ":", read as an optional "+" and decimal digits
// within 32 bits. None when the file cannot be read or holds no such number.
std::optional<std::uint32_t> bank_seed(const std::filesystem::path& file);

}  // namespace gaitd::sound
