#include "corvane/update/envelope.hpp"

#include "corvane/base64.hpp"

namespace corvane::update {

Result<std::vector<std::uint8_t>> open_envelope(const Envelope& envelope,
                                                std::string_view public_key) {
  if (envelope.algorithm != "minisign" || envelope.payload.size() > envelope_payload_limit ||
      envelope.signature.size() > envelope_signature_limit)
    return corvane::fail(envelope_malformed);
  auto payload = base64::decode_strict(envelope.payload);
  if (!payload) return corvane::fail(envelope_payload_malformed);
  if (auto verified = verify_minisign(*payload, envelope.signature, public_key); !verified)
    return std::unexpected(verified.error());
  return std::move(*payload);
}

}  // namespace corvane::update
