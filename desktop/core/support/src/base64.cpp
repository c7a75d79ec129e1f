#include "corvane/base64.hpp"

#include <sodium.h>

namespace corvane::base64 {
namespace {

// libsodium's coder runs in constant time for the bytes it is given, which
// matters for the keys and signatures that pass through here.
std::string encode_with(std::span<const std::uint8_t> bytes, int variant) {
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.pop_back();  // the terminating NUL the coder writes
  return out;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  return encode_with(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string encode_url_unpadded(std::span<const std::uint8_t> bytes) {
  return encode_with(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::vector<std::uint8_t>> decode_strict(std::string_view text) {
  // No ignored characters and no end pointer: the whole text must be one
  // canonical, padded encoding; libsodium also refuses non-zero unused bits.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 1);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace corvane::base64
