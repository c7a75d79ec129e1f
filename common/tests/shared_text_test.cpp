/*
 * Checks that copies of a SharedText share one text in memory, that comparison goes by content,
 * and that an empty one still has an address.
 */
#include "zorl/shared_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SharedText, CopiesHoldTheOneText) {
  const zorl::SharedText made(std::string(40, 's'));
  const zorl::SharedText copy = made;
  EXPECT_EQ(copy.view(), std::string(40, 's'));
  // Equal addresses show that copying did not duplicate the characters.
  EXPECT_EQ(copy.view().data(), made.view().data());
}

TEST(SharedText, ComparesByTheText) {
  EXPECT_EQ(zorl::SharedText("7-9"), zorl::SharedText("7-9"));
  EXPECT_NE(zorl::SharedText("7-9"), zorl::SharedText("7-90"));
  EXPECT_EQ(zorl::SharedText(), zorl::SharedText(""));
}

TEST(SharedText, AnEmptyOneIsEmptyTextAtSomeAddress) {
  EXPECT_TRUE(zorl::SharedText().view().empty());
  EXPECT_NE(zorl::SharedText().view().data(), nullptr);
}

}  // namespace
