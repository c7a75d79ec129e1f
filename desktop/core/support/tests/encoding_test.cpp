/*
 * Checks the text encodings and the random source: form encoding, base64, UTF-8 repair and JSON
 * output. Most cases compare with fixed expected text; others feed an encoder's output to its
 * decoder. Failures are tested as returned values, with their text where it matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "corvane/base64.hpp"
#include "corvane/form_urlencoded.hpp"
#include "corvane/json_text.hpp"
#include "corvane/random.hpp"
#include "corvane/utf8.hpp"

namespace corvane {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(FormEncoding, WritesSpacesAsPlusAndEscapesAllButTheUnreservedBytes) {
  // The form rules differ from plain URL escaping: a space becomes "+", "*" is kept and "~" is
  // escaped. Text beyond ASCII is escaped byte by byte, so one character gives %E5%A5%BD.
  EXPECT_EQ(form::serialize({{"scope", "openid profile email phone offline_access"},
                             {"redirect_uri", "app://callback"},
                             {"kept", "aZ09*-._"},
                             {"escaped", "~!'()+&=\xE5\xA5\xBD"}}),
            "scope=openid+profile+email+phone+offline_access"
            "&redirect_uri=app%3A%2F%2Fcallback&kept=aZ09*-._"
            "&escaped=%7E%21%27%28%29%2B%26%3D%E5%A5%BD");
}

TEST(FormEncoding, ReadsPairsBackAsBrowsersDo) {
  // The empty piece between the two "&" is dropped, "%41" becomes A and the incomplete "%2" stays
  // as it is. "c" gets an empty value, "d" is split at its first "=" only, and the lone byte FF is
  // repaired to U+FFFD.
  const form::Pairs pairs = form::parse("a=1+2&&b=%41%2&c&d=x=y&e=%FF");
  const form::Pairs expected{
      {"a", "1 2"}, {"b", "A%2"}, {"c", ""}, {"d", "x=y"}, {"e", "\xEF\xBF\xBD"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(form::parse(form::serialize({{"k y", "v&=+\xE2\x82\xAC"}})),
            (form::Pairs{{"k y", "v&=+\xE2\x82\xAC"}}));
}

TEST(Base64, StrictDecoderTakesOnlyCanonicalText) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  };
  // Rejected are missing, excess or misplaced padding, whitespace, and the URL alphabet. "QR=="
  // and "QUJ=" have the right shape, but their last letter sets bits that no byte uses, so they
  // would be second spellings of "A" and "AB".
  const Case cases[] = {
      {"", ""},      {"QQ==", "A"},  {"QUI=", "AB"}, {"QUJD", "ABC"},
      {"QQ", {}},    {"QR==", {}},   {"QUJ=", {}},   {"QQ=", {}},
      {"QQ===", {}}, {"Q===", {}},   {"====", {}},   {"QQ==QUJD", {}},
      {"QU JD", {}}, {"QUJD\n", {}}, {"QU-D", {}},   {"QU_D", {}},
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode_strict(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded.has_value()) << c.text;
      EXPECT_EQ(*decoded, bytes(*c.decoded)) << c.text;
    } else {
      EXPECT_FALSE(decoded.has_value()) << c.text;
    }
  }
}

TEST(Base64, EncodersRoundTripEveryLengthAndByte) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // Every length from 0 to 256 covers all three padding cases, and the longest piece holds every
  // byte value.
  for (std::size_t length = 0; length <= all.size(); length += 1) {
    const std::span<const std::uint8_t> piece(all.data(), length);
    EXPECT_EQ(base64::decode_strict(base64::encode(piece)),
              std::vector(piece.begin(), piece.end()));
    const std::string url = base64::encode_url_unpadded(piece);
    EXPECT_EQ(url.find_first_of("+/="), std::string::npos);
    // The unpadded length is 4/3 of the input rounded up: 1 byte gives 2 characters, 2 give 3 and
    // 3 give 4.
    EXPECT_EQ(url.size(), (length * 4 + 2) / 3);
  }
  // These bytes fall on the two characters that differ between the alphabets; the standard form is
  // "+/8=".
  EXPECT_EQ(base64::encode_url_unpadded(bytes("\xFB\xFF")), "-_8");
}

TEST(RandomIdentifier, Is43UrlSafeCharactersAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto made = random_base64url_32();
    ASSERT_TRUE(made.has_value()) << made.error().text;
    const std::string& id = *made;
    // 32 bytes without padding take (32 * 4 + 2) / 3 = 43 characters.
    ASSERT_EQ(id.size(), 43u);
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// A buffer the kernel cannot write into: the generator refuses, and the
// refusal comes back as a failure instead of being asked again for ever.
TEST(RandomBytes, AKernelRefusalIsAFailureWithItsReason) {
  // A low address that is not null, aligned and outside any mapped memory; the kernel answers
  // EFAULT instead of filling it.
  const std::span<std::uint8_t> unwritable(
      reinterpret_cast<std::uint8_t*>(alignof(std::max_align_t)), 16);
  const auto filled = random_bytes(unwritable);
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error().text,
            "系统随机数不可用：" + std::error_code(EFAULT, std::system_category()).message());
}

TEST(Utf8, RepairReplacesEachIllFormedPiece) {
  EXPECT_TRUE(utf8::valid("a\xC3\xA9\xE5\xA5\xBD\xF0\x9F\x98\x80"));
  EXPECT_FALSE(utf8::valid("\xED\xA0\x80"));  // a surrogate
  // C0 can never start a character and AF cannot stand alone, so each becomes its own U+FFFD.
  EXPECT_EQ(utf8::repair("a\xC0\xAF"
                         "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  // A truncated but so far correct sequence counts as one piece.
  EXPECT_EQ(utf8::repair("\xE5\xA5"), "\xEF\xBF\xBD");
  // F4 90 would lie above U+10FFFF, so the piece ends after F4 and the three bytes left over are
  // each replaced.
  EXPECT_EQ(utf8::repair("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(JsonText, RecordsKeepTheirOrderGenericObjectsAreSortedAndBadTextFails) {
  nlohmann::ordered_json record;
  record["status"] = 200;
  record["body"] = "好";
  record["retryAfter"] = nullptr;
  EXPECT_EQ(json_text(record), R"({"status":200,"body":"好","retryAfter":null})");
  // The generic object sorts its keys by byte value, which puts the capital Z before "id".
  const nlohmann::json entry = {{"kind", "started"}, {"id", "a"}, {"Z", 1}};
  EXPECT_EQ(json_text(entry), R"({"Z":1,"id":"a","kind":"started"})");
  const auto broken = json_text(nlohmann::json("\xFF"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().text.empty());
}

}  // namespace
}  // namespace corvane
