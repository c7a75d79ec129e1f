#pragma once
// What the update paths trust: files signed with the one update key, as a
// detached minisign signature (Ed25519 over the BLAKE2b-512 digest of the
// data; legacy signatures of the raw data are refused). The key is compiled
// in; `public_key` parameters exist for tests, which sign with a key pair of
// their own. The checks keep no state: any thread, at the same time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/sha256.hpp"

namespace corvane::update {

inline constexpr const char* key_malformed = "更新公钥格式不正确";
inline constexpr const char* key_unusable = "更新公钥不可用：";
inline constexpr const char* signature_missing = "更新签名缺失，已阻止安装";
inline constexpr const char* signature_malformed = "更新签名格式不正确";
inline constexpr const char* signature_refused =
    "安装包签名验证未通过，已阻止安装。请到官网重新下载";
inline constexpr const char* installer_unreadable = "读取安装包失败：";
inline constexpr const char* installer_empty = "安装包为空，请重新下载";
inline constexpr const char* installer_digest_mismatch =
    "安装包校验未通过，可能在传输中损坏，请重新下载";

// The reasons appended after "：" to the key and signature format texts.
inline constexpr const char* minisign_invalid_encoding = "Invalid encoding in minisign data";
inline constexpr const char* minisign_unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";

// The built-in key: standard base64 of a two-line minisign public-key file
// (a build setting).
std::string_view built_in_public_key();

// Succeeds only when `signature` (base64 of a minisign signature file,
// surrounding white space ignored; well-formed UTF-8) is a pre-hashed
// signature of `data` by `public_key`, its trusted comment included. Fails
// with `key_malformed`, `key_unusable` + reason, `signature_malformed` (not
// base64 or not UTF-8), `signature_malformed` + "：" + reason (not a
// signature file) or `signature_refused` (legacy, another key, a bad
// signature or global signature).
Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature,
                             std::string_view public_key = built_in_public_key());

// The installer checks over bytes already read, in this order: a signature
// is given (`signature_missing` when blank), the bytes are not empty
// (`installer_empty`), their SHA-256 equals `expected_digest` ignoring case
// when one is given and not blank (`installer_digest_mismatch`), and then
// `verify_minisign`.
Result<void> verify_installer_contents(std::span<const std::uint8_t> contents,
                                       std::optional<std::string_view> expected_digest,
                                       std::string_view signature,
                                       std::string_view public_key = built_in_public_key());

// Reads the whole file once and checks those bytes as
// `verify_installer_contents` does, after the signature is found given and
// before the file is read (`installer_unreadable` + the system's
// description). The bytes that passed are the answer: whoever trusts the
// installer uses them, never the file again. Changes nothing on disk.
Result<std::string> verify_installer(const std::filesystem::path& path,
                                     std::optional<std::string_view> expected_digest,
                                     std::string_view signature,
                                     std::string_view public_key = built_in_public_key());

}  // namespace corvane::update
