#pragma once
// A running digest over one of the crypto library's algorithms, behind the
// program's digest classes. One thread at a time.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "corvane/hex.hpp"

namespace corvane::digest_detail {

class EvpDigest {
 public:
  // A context that cannot be made leaves nothing sound to report with: only
  // an exhausted allocator does that.
  explicit EvpDigest(const EVP_MD* algorithm) : md_(EVP_MD_CTX_new()) {
    if (md_ == nullptr || EVP_DigestInit_ex(md_, algorithm, nullptr) != 1) std::abort();
  }
  ~EvpDigest() { EVP_MD_CTX_free(md_); }
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  void add(std::span<const std::uint8_t> piece) {
    EVP_DigestUpdate(md_, piece.data(), piece.size());
  }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md_, digest, &length);
    return lower_hex({digest, length});
  }

 private:
  EVP_MD_CTX* md_;
};

}  // namespace corvane::digest_detail
