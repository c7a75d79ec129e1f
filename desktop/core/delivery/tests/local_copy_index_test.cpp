/*
 * Pins an index from a box path to the file saved for it locally. Entries are stored by URL but
 * looked up by key, so a caller holding a URL has to pass it through local_copy_key first to get
 * the same spelling.
 */
#include "corvane/delivery/local_copy_index.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::delivery::share {
namespace {

TEST(LocalCopyKey, IsTheFirstPathParameterWithForwardSlashes) {
  struct Case {
    std::string url;
    std::optional<std::string> key;
  };
  // An escaped and a literal backslash both end up as the same key. Only the first path parameter
  // counts, so an empty one gives no key even when a later one has a value.
  const std::vector<Case> cases = {
      {"https://box.test/f?path=docs/a/b.pdf", "docs/a/b.pdf"},
      {"https://box.test/f?path=docs%5Ca%5Cb.pdf", "docs/a/b.pdf"},
      {"https://box.test/f?path=docs\\a\\b.pdf", "docs/a/b.pdf"},
      {"http://other.test:81/x?v=2&path=%E6%8A%A5+1.pdf&path=second", "报 1.pdf"},
      {"https://box.test/f?Path=a", std::nullopt},
      {"https://box.test/f?path=", std::nullopt},
      {"https://box.test/f?path=&path=later", std::nullopt},
      {"https://box.test/f", std::nullopt},
      {"no address", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_copy_key(c.url), c.key) << c.url;
}

TEST(LocalCopyIndex, OneEntryPerBoxPathWhateverTheHostTheLaterPathWins) {
  LocalCopyIndex index;
  remember_local_copy(index, "https://a.test/f?path=docs%5Cx.pdf", "/tmp/first.pdf");
  EXPECT_EQ(find_local_copy(index, *local_copy_key("https://b.test:9/g?path=docs/x.pdf")),
            std::filesystem::path("/tmp/first.pdf"));
  remember_local_copy(index, "https://b.test/g?path=docs/x.pdf", "/tmp/second.pdf");
  EXPECT_EQ(find_local_copy(index, "docs/x.pdf"), std::filesystem::path("/tmp/second.pdf"));

  // Neither URL yields a key, so nothing is stored, not even under an empty string. The final size
  // of 1 also shows that the second path replaced the first.
  remember_local_copy(index, "https://a.test/f?other=1", "/tmp/none.pdf");
  remember_local_copy(index, "https://a.test/f?path=", "/tmp/none.pdf");
  EXPECT_EQ(find_local_copy(index, ""), std::nullopt);
  EXPECT_EQ(index.copies.with([](auto& copies) { return copies.size(); }), 1u);
}

TEST(LocalCopyIndex, AnUnusableLockEntersAndFindsNothing) {
  LocalCopyIndex index;
  remember_local_copy(index, "https://a.test/f?path=x.pdf", "/tmp/x.pdf");
  // From here on the entry stored earlier is out of reach too, and both functions return normally
  // instead of throwing.
  index.copies.poison();
  remember_local_copy(index, "https://a.test/f?path=y.pdf", "/tmp/y.pdf");
  EXPECT_EQ(find_local_copy(index, "x.pdf"), std::nullopt);
  EXPECT_EQ(find_local_copy(index, "y.pdf"), std::nullopt);
}

}  // namespace
}  // namespace corvane::delivery::share
