/*
 * Checks that the bank answers lookups from a remembered listing and lists the folder again only
 * after files or folders come or go.
 */
#include "gaitd/sound/clip_bank.hpp"

#include <gtest/gtest.h>

#include "testing/temp_folder.hpp"

namespace gaitd::sound {
namespace {

TEST(ClipBank, IsListedOnceAndAgainOnlyWhenItChanges) {
  ::testing::TempFolder folder("bank");
  folder.write("chirp/a.wav", "clip");
  folder.write("chirp/notes.txt", "");
  ClipBank bank(folder.path());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(bank.clips("chirp").size(), 1u);
  // `names` gives every file under the tag, `clips` only the wav files.
  EXPECT_EQ(bank.names("chirp"), (std::vector<std::string>{"a.wav", "notes.txt"}));
  EXPECT_TRUE(bank.clips("greet").empty());
  // The absent tag is answered from the same listing.
  EXPECT_EQ(bank.listings(), 1u);

  folder.write("chirp/0.wav", "clip");
  EXPECT_EQ(bank.clips("chirp"),
            (std::vector<std::filesystem::path>{folder / "chirp/0.wav", folder / "chirp/a.wav"}));
  folder.write("greet/a.wav", "clip");
  EXPECT_EQ(bank.clips("greet").size(), 1u);
  // Rewriting a clip changes no listing.
  folder.write("greet/a.wav", "another clip");
  std::filesystem::remove_all(folder / "chirp");
  EXPECT_TRUE(bank.clips("chirp").empty());
  // One listing at first, then one each for the added clip, the new tag and the removed tag; the
  // rewrite adds none.
  EXPECT_EQ(bank.listings(), 4u);
}

TEST(ClipBank, ABankThatAppearsLaterIsFound) {
  ::testing::TempFolder folder("bank");
  ClipBank bank(folder / "later");
  EXPECT_TRUE(bank.clips("coo").empty());
  EXPECT_TRUE(bank.clips("coo").empty());
  // A missing bank is remembered too, until its folder appears.
  EXPECT_EQ(bank.listings(), 1u);
  folder.write("later/coo/a.wav", "clip");
  EXPECT_EQ(bank.clips("coo"), (std::vector<std::filesystem::path>{folder / "later/coo/a.wav"}));
}

}  // namespace
}  // namespace gaitd::sound
