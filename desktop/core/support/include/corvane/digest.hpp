#pragma once
// A digest of data that arrives in pieces, over the crypto library; the
// named digests (`Sha256`, `Md5`) are its forms. One thread at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvane {

class StreamingDigest {
 public:
  enum class Algorithm { md5, sha256 };
  explicit StreamingDigest(Algorithm algorithm);
  ~StreamingDigest();
  StreamingDigest(const StreamingDigest&) = delete;
  StreamingDigest& operator=(const StreamingDigest&) = delete;

  void add(std::span<const std::uint8_t> piece);
  // Lower-case hexadecimal digits of everything added; ends the digest.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace corvane
