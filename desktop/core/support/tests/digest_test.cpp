/*
 * Checks MD5 and SHA-256 against known values, once through the one-call functions and once
 * through the incremental classes, which must agree however the input is cut.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/md5.hpp"
#include "corvane/sha256.hpp"

namespace corvane {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Digests, KnownValuesWholeAndInPieces) {
  struct Case {
    std::string text, md5, sha256;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
       "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md5_hex(c.text), c.md5);
    EXPECT_EQ(sha256_hex(c.text), c.sha256);
    Md5 md5;
    Sha256 sha;
    // Feeds four bytes at a time: "message digest" goes in as 4, 4, 4 and 2. The empty text makes
    // no add call at all, so hex must also work on an untouched object.
    for (std::size_t i = 0; i < c.text.size(); i += 4) {
      const auto piece = bytes_of(std::string_view(c.text).substr(i, 4));
      md5.add(piece);
      sha.add(piece);
    }
    EXPECT_EQ(md5.hex(), c.md5) << c.text;
    EXPECT_EQ(sha.hex(), c.sha256) << c.text;
  }
}

}  // namespace
}  // namespace corvane
