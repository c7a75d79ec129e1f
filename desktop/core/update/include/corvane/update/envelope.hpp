#pragma once
// The signed record the front-end bundle path receives its manifest in: a
// document and its signature by the update key. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/update/signature.hpp"

namespace corvane::update {

inline constexpr const char* envelope_malformed = "资源签名格式无效";
inline constexpr const char* envelope_payload_malformed = "资源签名载荷无效";

inline constexpr std::size_t envelope_payload_limit = 32768;
inline constexpr std::size_t envelope_signature_limit = 16384;

// Written with its members in this order.
struct Envelope {
  std::string algorithm;  // "minisign"
  std::string payload;    // canonical standard base64 of the signed document
  std::string signature;  // signature text of the decoded payload (signature.hpp)
};

// The signed document's bytes. Fails with `envelope_malformed` (another
// algorithm, letter case included, or a field over its limit in bytes),
// `envelope_payload_malformed` (payload not canonical base64) or the
// message of `verify_minisign`.
Result<std::vector<std::uint8_t>> open_envelope(
    const Envelope& envelope, std::string_view public_key = built_in_public_key());

}  // namespace corvane::update
