/*
 * Decides whether installer bytes carry a valid minisign signature for a given public key.
 * verify_installer reads a file and passes its bytes to verify_installer_contents, which compares
 * a digest if one is given and then calls verify_minisign. That decodes key and signature, parses
 * their lines and leaves the cryptography to signature_holds. The digest is optional, the
 * signature is not. Parsing errors keep their cause, while a signature that does not hold gets a
 * single refusal.
 */
#include "corvane/update/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "corvane/ascii.hpp"
#include "corvane/base64.hpp"
#include "corvane/update/installer_files.hpp"
#include "corvane/utf8.hpp"

#ifndef CORVANE_UPDATE_PUBLIC_KEY
#error "the build sets the update public key"
#endif

namespace corvane::update {
namespace {

// Taken from a 42-byte field: 2 bytes of algorithm, which are checked but not kept, 8 of id and 32
// of key.
struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

// The second line supplies 74 bytes: 2 of algorithm, 8 of key id and 64 of signature. The comment
// is kept without its prefix, and the global signature covers the signature together with that
// comment.
struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Split at line feeds, as the key and signature files are read: a text
// without any line feed is one line, a text ending in one has an empty last line.
std::vector<std::string_view> minisign_lines(std::string_view text) {
  // The views point into the given text, which must outlive them. "a\nb\n" gives "a", "b" and an
  // empty line.
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// Lets files with CRLF line ends be read as well; a single carriage return is removed.
std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// A base64 line of exactly `size` bytes (surrounding white space ignored).
std::optional<std::vector<std::uint8_t>> minisign_field(std::string_view line, std::size_t size) {
  const auto line_text = utf8::trim_space(without_carriage_return(line));
  auto bytes = base64::decode_strict(line_text);
  // The exact size is what lets callers copy from fixed offsets without further range checks.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

Result<MinisignKey> minisign_key(std::string_view line) {
  const auto bytes = minisign_field(line, 42);
  if (!bytes) return corvane::fail(minisign_invalid_encoding);
  // Both markers are accepted on a key. Which kind of signature is allowed is decided in
  // signature_holds.
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
    return corvane::fail(minisign_unsupported_algorithm);
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

// The text is base64 of a whole key file, whose second line is base64 again, so two layers are
// undone. The first line is not examined, but it must be there.
Result<MinisignKey> built_in_key(std::string_view key_text) {
  const auto decoded = base64::decode_strict(key_text);
  if (!decoded) return corvane::fail(key_malformed);
  const std::string text(decoded->begin(), decoded->end());
  if (!utf8::valid(text)) return corvane::fail(key_malformed);
  const auto lines = minisign_lines(text);
  if (lines.size() < 2) return corvane::fail(key_malformed);
  auto key = minisign_key(lines[1]);
  if (!key) return corvane::fail(key_unusable + key.error().text);
  return key;
}

Result<MinisignSignature> minisign_signature(std::string_view text) {
  const auto invalid = [] { return corvane::fail(minisign_invalid_encoding); };
  const auto lines = minisign_lines(text);
  // The lines are a comment, the signature, the trusted comment and the global signature. The
  // first is not examined, and lines after the fourth are ignored.
  if (lines.size() < 4) return invalid();
  const auto signature_line = minisign_field(lines[1], 74);
  if (!signature_line) return invalid();
  const auto& bytes = *signature_line;
  // The legacy marker Ed passes here and is turned down in signature_holds, so it ends as a
  // refused signature and not as an unsupported algorithm.
  const bool known = bytes[0] == 'E' && (bytes[1] == 'd' || bytes[1] == 'D');
  if (!known) return corvane::fail(minisign_unsupported_algorithm);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  // Only the carriage return is dropped. Trimming spaces would change bytes that the global
  // signature covers and make a valid comment fail.
  const auto comment_line = without_carriage_return(lines[2]);
  if (!comment_line.starts_with(trusted_prefix)) return invalid();
  const auto global_line = minisign_field(lines[3], crypto_sign_BYTES);
  if (!global_line) return invalid();

  MinisignSignature signature;
  std::copy_n(bytes.begin(), 2, signature.algorithm.begin());
  std::copy_n(bytes.begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(bytes.begin() + 10, signature.signature.size(), signature.signature.begin());
  signature.trusted_comment = comment_line.substr(trusted_prefix.size());
  std::copy_n(global_line->begin(), signature.global_signature.size(),
              signature.global_signature.begin());
  return signature;
}

bool signature_holds(const MinisignKey& key, const MinisignSignature& signature,
                     std::span<const std::uint8_t> data) {
  // Legacy signatures of the raw data are refused.
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') return false;
  // The id only tells which key was meant, and a match proves nothing. The two verifications below
  // decide.
  if (signature.key_id != key.id) return false;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  static_assert(crypto_generichash_BYTES_MAX == 64);
  // An ED signature is made over the 64-byte BLAKE2b hash of the data, so that hash is what gets
  // verified, not the data itself.
  if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0)
    return false;
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0)
    return false;
  // The second check covers the 64 signature bytes followed by the comment, 84 bytes for a comment
  // of 20. It ties the comment to this signature, so one taken from another signature fails.
  std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  return crypto_sign_verify_detached(signature.global_signature.data(), covered.data(),
                                     covered.size(), key.key.data()) == 0;
}

// A view without a copy, so the text must outlive the span.
std::span<const std::uint8_t> byte_span(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string_view built_in_public_key() {
  return CORVANE_UPDATE_PUBLIC_KEY;
}

Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature,
                             std::string_view public_key) {
  // Idempotent and safe from any thread; a library that cannot start accepts nothing.
  if (sodium_init() < 0) return corvane::fail(signature_refused);
  const auto key = built_in_key(public_key);
  if (!key) return std::unexpected(key.error());
  // The signature arrives as base64 of the whole signature file, so its lines appear only after
  // this decoding. The fields on lines two and four are base64 once more.
  const auto decoded = base64::decode_strict(utf8::trim_space(signature));
  if (!decoded) return corvane::fail(signature_malformed);
  const std::string text(decoded->begin(), decoded->end());
  if (!utf8::valid(text)) return corvane::fail(signature_malformed);
  const auto parsed = minisign_signature(text);
  if (!parsed) return corvane::fail(signature_malformed + std::string("：") + parsed.error().text);
  if (!signature_holds(*key, *parsed, data)) return corvane::fail(signature_refused);
  return {};
}

Result<void> verify_installer_contents(std::span<const std::uint8_t> contents,
                                       std::optional<std::string_view> expected_digest,
                                       std::string_view signature, std::string_view public_key) {
  const auto trimmed_signature = utf8::trim_space(signature);
  if (trimmed_signature.empty()) return corvane::fail(signature_missing);
  if (contents.empty()) return corvane::fail(installer_empty);
  // A digest that is absent or blank skips the comparison, and the signature alone decides.
  const auto expected = expected_digest ? utf8::trim_space(*expected_digest) : std::string_view();
  // Lowered first, so a digest supplied in upper case can match.
  if (!expected.empty() && ascii::lower(expected) != sha256_hex(contents))
    return corvane::fail(installer_digest_mismatch);
  return verify_minisign(contents, trimmed_signature, public_key);
}

Result<std::string> verify_installer(const std::filesystem::path& path,
                                     std::optional<std::string_view> expected_digest,
                                     std::string_view signature, std::string_view public_key) {
  // Tested before the read, so a blank signature costs no file access and is reported even when
  // the file is unreadable.
  if (utf8::trim_space(signature).empty()) return corvane::fail(signature_missing);
  auto contents = read_whole_file(path);
  if (!contents) return corvane::fail(installer_unreadable + contents.error().text);
  if (auto verified =
          verify_installer_contents(byte_span(*contents), expected_digest, signature, public_key);
      !verified)
    return std::unexpected(verified.error());
  // Hands back the same bytes that were verified. Reading the path again could give different
  // ones.
  return std::move(*contents);
}

}  // namespace corvane::update
