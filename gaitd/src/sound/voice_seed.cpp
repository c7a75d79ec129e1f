/*
 * Obtains 32-bit seeds in two separate ways. device_identity_seed hashes the first identity it can
 * get, trying the environment variable, then the serial number file, then the machine id file;
 * bank_seed parses a decimal number from the start of a file and does no hashing.
 */
#include "gaitd/sound/voice_seed.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "gaitd_params/file_text.hpp"
#include "zorl/utf8.hpp"
#include "zorl/white_space.hpp"
#include "zorl_control/deployment/deployment_digest.hpp"

namespace gaitd::sound {
namespace {

constexpr std::string_view UNREADABLE =
    "neither /proc/device-tree/serial-number nor /etc/machine-id is readable";

bool nul_or_white_space(char32_t c) {
  return c == 0 || zorl::is_white_space(c);
}

// Firmware writes the serial number NUL-terminated and some boards add a
// newline, so NULs and blanks go from the ends in whatever order they come.
std::optional<std::string> serial_number_identity(const std::filesystem::path& path) {
  const auto bytes = gaitd_params::read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return std::string(
      zorl::trim_characters(zorl::replace_invalid_utf8(*bytes), &nul_or_white_space));
}

// Packs the first four digest bytes, most significant first: 01 02 03 04 gives 0x01020304. Each is
// widened before shifting, as a promoted int could overflow into its sign bit.
std::uint32_t seed_of_identity(std::string_view text) {
  const auto digest = zorl_control::deployment::sha256_digest(text);
  return std::uint32_t{digest[0]} << 24 | std::uint32_t{digest[1]} << 16 |
         std::uint32_t{digest[2]} << 8 | std::uint32_t{digest[3]};
}

}  // namespace

std::expected<std::uint32_t, IdentityUnreadable> device_identity_seed(const IdentityFiles& files) {
  if (const char* variable = std::getenv("ZORL_IDENTITY")) {
    return seed_of_identity(zorl::replace_invalid_utf8(variable));
  }
  if (const auto serial = serial_number_identity(files.serial_number)) {
    return seed_of_identity(*serial);
  }
  const auto machine_id = gaitd_params::read_utf8_file(files.machine_id);
  if (!machine_id) {
    return std::unexpected(IdentityUnreadable{std::string(UNREADABLE), machine_id.error().text});
  }
  return seed_of_identity(zorl::trim_white_space(*machine_id));
}

namespace {

// An optional "+" and decimal digits only, within 32 bits.
std::optional<std::uint32_t> seed_number(std::string_view text) {
  // from_chars takes no plus sign, so one is removed here; "++5" still fails the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967295 is the largest number accepted; 4294967296 is reported as out of range and gives
  // nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> bank_seed(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !zorl::is_utf8(bytes)) return std::nullopt;
  const std::string_view text = zorl::trim_white_space(bytes);
  // Only text before the first colon counts, so "42:abc" gives 42. Without a colon, find returns
  // npos and substr keeps the whole text.
  return seed_number(text.substr(0, text.find(':')));
}

}  // namespace gaitd::sound
