#pragma once
// A minisign key pair made fresh for a test, signing as the release tool
// does: Ed25519 over the BLAKE2b-512 digest ("ED") or, for the refusal
// cases, over the raw data ("Ed").

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base64.hpp"

namespace corvane::update::test_keys {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct SignOptions {
  bool legacy = false;
  std::string trusted_comment = "timestamp:1760000000\tfile:Pelicorn-Setup-1.2.3.exe";
  std::string line_end = "\n";
  std::array<std::uint8_t, 2> algorithm{};  // {0, 0}: as `legacy` says
};

class TestSigner {
 public:
  TestSigner() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(id_.data(), id_.size());
  }

  // The public-key file as base64, as the build setting holds it.
  std::string public_key(char algorithm = 'd') const {
    std::vector<std::uint8_t> line{'E', std::uint8_t(algorithm)};
    line.insert(line.end(), id_.begin(), id_.end());
    line.insert(line.end(), public_.begin(), public_.end());
    return key_file(line);
  }
  // The same key under another key id.
  std::string public_key_with_other_id() const {
    std::vector<std::uint8_t> line{'E', 'd'};
    for (const auto byte : id_) line.push_back(std::uint8_t(byte ^ 0x5A));
    line.insert(line.end(), public_.begin(), public_.end());
    return key_file(line);
  }
  static std::string key_file(std::span<const std::uint8_t> key_line) {
    const std::string text =
        "untrusted comment: minisign public key: TEST\n" + base64::encode(key_line) + "\n";
    return base64::encode(bytes_of(text));
  }

  // The four-line signature file of `data`.
  std::string signature_file(std::span<const std::uint8_t> data,
                             const SignOptions& options = {}) const {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    if (options.legacy) {
      crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), secret_.data());
    } else {
      std::array<std::uint8_t, 64> digest{};
      crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_.data());
    }
    std::vector<std::uint8_t> line{'E', std::uint8_t(options.legacy ? 'd' : 'D')};
    if (options.algorithm[0] != 0) line.assign(options.algorithm.begin(), options.algorithm.end());
    line.insert(line.end(), id_.begin(), id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    std::vector<std::uint8_t> covered(signature.begin(), signature.end());
    covered.insert(covered.end(), options.trusted_comment.begin(), options.trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, covered.data(), covered.size(), secret_.data());
    const auto& end = options.line_end;
    return "untrusted comment: signature from minisign secret key" + end + base64::encode(line) +
           end + "trusted comment: " + options.trusted_comment + end + base64::encode(global) + end;
  }

  // The signature text the page or the ".sig" file carries.
  std::string signature(std::span<const std::uint8_t> data, const SignOptions& options = {}) const {
    return base64::encode(bytes_of(signature_file(data, options)));
  }
  std::string signature(std::string_view data, const SignOptions& options = {}) const {
    return signature(bytes_of(data), options);
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
  std::array<std::uint8_t, 8> id_{};
};

}  // namespace corvane::update::test_keys
