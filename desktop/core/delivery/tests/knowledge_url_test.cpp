/*
 * Pins what a knowledge download has to satisfy: the form of its key, the exact shape of its
 * address on the relay, and the reading of its query. The address check returns the kind of
 * document and the expected account, or one fixed refusal text whichever part was wrong. The query
 * readers are also tested alone, because they decode form data and take the first of repeated
 * accounts, while the address check refuses both an escaped plus sign in the account and a
 * repeated one.
 */
#include "corvane/delivery/knowledge_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::delivery::download {
namespace {

const std::string knowledge_relay = "relay.test";
const std::string knowledge_base = "https://relay.test:16667/p/dev-1/api/knowledge/";
// The account mixes letters, a digit, an underscore, a dash and both cases, so each accepted row
// built on it also covers these characters.
const std::string knowledge_query = "?expectedAccountUuid=acc_1-X&download=1";

TEST(KnowledgeKey, IsKnowledgeAndThirtySixCharactersShapedLikeAUuid) {
  // Mixed case on purpose: hex digits of either case are accepted. The prefix has 10 characters
  // and this has 36, so a valid key is 46 bytes long.
  const std::string uuid = "0123abcd-EF45-6789-aBcD-0123456789ef";
  struct Case {
    std::string key;
    bool knowledge;
  };
  // The rows with a wrong digit, a misplaced dash or a capital K are still 46 bytes long, so the
  // length check alone can't refuse them. Dashes belong at offsets 8, 13, 18 and 23 of the UUID.
  const std::vector<Case> cases = {
      {"knowledge-" + uuid, true},
      {"knowledge-" + uuid.substr(1), false},                     // 45 bytes
      {"knowledge-" + uuid + "0", false},                         // 47 bytes
      {"knowledge-0123abcg-EF45-6789-aBcD-0123456789ef", false},  // not hex
      {"knowledge-0123abcd0EF45-6789-aBcD-0123456789ef", false},  // no dash at 8
      {"knowledge-0123abcd-EF45-6789-aBcD-01234567-9ef", false},  // dash elsewhere
      {"Knowledge-" + uuid, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_knowledge_key(c.key), c.knowledge) << c.key;
}

TEST(KnowledgeAddress, NamesTheDeviceBehindTheRelayPortAndTheKindOfDocument) {
  struct Case {
    std::string url;
    std::optional<KnowledgeKind> kind;  // none: refused
  };
  // The host ignores case, but port 16667 has to be written out, and even an empty fragment is
  // refused. Path segments are matched undecoded: doc%41 fails although %41 is a plain A. One
  // download=1 among several values is enough, whereas the account must appear exactly once, even
  // if the repeated values are equal.
  const std::vector<Case> cases = {
      {knowledge_base + "organizer/library/report" + knowledge_query, KnowledgeKind::report},
      {knowledge_base + "media/img_7-A/file" + knowledge_query, KnowledgeKind::media},
      {knowledge_base + "documents/doc9/file" + knowledge_query, KnowledgeKind::document},
      {"https://RELAY.test:16667/p/d/api/knowledge/documents/d/file" + knowledge_query,
       KnowledgeKind::document},
      {knowledge_base + "documents/doc9/file?download=0&expectedAccountUuid=a&download=1",
       KnowledgeKind::document},
      {"https://relay.test:443/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://relay.test/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://relay.test:16668/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://other.test:16667/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"http://relay.test:16667/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://u@relay.test:16667/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://u:p@relay.test:16667/p/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {knowledge_base + "documents/doc9/file" + knowledge_query + "#top", {}},
      {knowledge_base + "documents/doc9/file" + knowledge_query + "#", {}},
      {knowledge_base + "documents//file" + knowledge_query, {}},
      {knowledge_base + "documents/doc%41/file" + knowledge_query, {}},
      {knowledge_base + "documents/doc.9/file" + knowledge_query, {}},
      {knowledge_base + "media/m/files" + knowledge_query, {}},
      {knowledge_base + "other/m/file" + knowledge_query, {}},
      {knowledge_base + "organizer/library/reports" + knowledge_query, {}},
      {knowledge_base + "documents/doc9/file/" + knowledge_query, {}},
      {"https://relay.test:16667/p//api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://relay.test:16667/q/d/api/knowledge/documents/d/file" + knowledge_query, {}},
      {"https://relay.test:16667/x/p/d/api/knowledge/documents/file" + knowledge_query, {}},
      {knowledge_base +
           "documents/doc9/file?expectedAccountUuid=a&expectedAccountUuid=a&download=1",
       {}},
      {knowledge_base + "documents/doc9/file?expectedAccountUuid=a&download=0", {}},
      {knowledge_base + "documents/doc9/file?expectedAccountUuid=a", {}},
      {knowledge_base + "documents/doc9/file?download=1", {}},
      {knowledge_base + "documents/doc9/file?expectedAccountUuid=&download=1", {}},
      {knowledge_base + "documents/doc9/file?expectedAccountUuid=a%2Bb&download=1", {}},
      {knowledge_base + "documents/doc9/file?expectedAccountUuid=" + std::string(129, 'a') +
           "&download=1",
       {}},
      {knowledge_base + "documents/doc9/file", {}},
      {"not a url", {}},
  };
  for (const auto& c : cases) {
    const auto target = check_knowledge_url(c.url, knowledge_relay);
    // The ASSERT forms leave the test at the first wrong row, since reading the error of an
    // accepted address, or the value of a refused one, would not be valid.
    if (!c.kind) {
      ASSERT_FALSE(target.has_value()) << c.url;
      EXPECT_EQ(target.error().text, "知识库下载地址无效，请重新打开知识库");
    } else {
      ASSERT_TRUE(target.has_value()) << c.url;
      EXPECT_EQ(target->kind, *c.kind) << c.url;
    }
  }
  // 128 characters is the longest account accepted; the table above refuses 129, so the two
  // together fix the limit from both sides.
  const auto longest = check_knowledge_url(
      knowledge_base + "documents/d/file?expectedAccountUuid=" + std::string(128, 'Z') +
          "&download=1",
      knowledge_relay);
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->expected_account_uuid, std::string(128, 'Z'));
}

TEST(KnowledgeAddress, QueryParametersAreReadAsFormData) {
  // %2D becomes a dash and the plus sign a space, and the second account is ignored.
  EXPECT_EQ(expected_account_param("a=1&expectedAccountUuid=x%2Dy+z&expectedAccountUuid=w"),
            "x-y z");
  // Names are compared after decoding and with case: %41 is A, so the next line matches, while the
  // all-lowercase name here does not.
  EXPECT_EQ(expected_account_param("expectedaccountuuid=x"), std::nullopt);
  EXPECT_EQ(expected_account_param("expected%41ccountUuid=x"), "x");
  // Any value that decodes to exactly 1 sets the flag, and %31 does. The comparison is on text, so
  // 01 below doesn't count, nor does a name without a value.
  EXPECT_TRUE(has_download_flag("download=0&download=%31"));
  EXPECT_FALSE(has_download_flag("download=01&download"));
}

}  // namespace
}  // namespace corvane::delivery::download
