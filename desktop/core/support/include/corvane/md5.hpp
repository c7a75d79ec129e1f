#pragma once
// MD5 digests (RFC 1321) as text, for peers that name files by them; never
// for anything that must resist forgery. The free function from any thread;
// an `Md5` from one thread at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view text);

// The digest of data that arrives in pieces.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void add(std::span<const std::uint8_t> piece);
  // 32 lower-case hexadecimal digits of everything added; ends the digest.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace corvane
