#include "corvane/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "corvane/hex.hpp"

namespace corvane {

struct StreamingDigest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

// A context that cannot be made leaves nothing sound to report with: only an
// exhausted allocator does that.
StreamingDigest::StreamingDigest(Algorithm algorithm) : context_(std::make_unique<Context>()) {
  const EVP_MD* md = algorithm == Algorithm::md5 ? EVP_md5() : EVP_sha256();
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, md, nullptr) != 1) std::abort();
}

StreamingDigest::~StreamingDigest() = default;

void StreamingDigest::add(std::span<const std::uint8_t> piece) {
  EVP_DigestUpdate(context_->md, piece.data(), piece.size());
}

std::string StreamingDigest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  return lower_hex({digest, length});
}

}  // namespace corvane
