#pragma once
// MD5 digests (RFC 1321) as text, for peers that name files by them; never
// for anything that must resist forgery. The free function from any thread;
// an `Md5` from one thread at a time.

#include <string>
#include <string_view>

#include "corvane/digest.hpp"

namespace corvane {

// 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view text);

// The digest of data that arrives in pieces.
class Md5 : public StreamingDigest {
 public:
  Md5() : StreamingDigest(Algorithm::md5) {}
};

}  // namespace corvane
