/*
 * Checks which number kind json::Value takes from the C++ value it is built from, and how
 * json::Object orders, replaces and erases its members.
 */
#include <json/value.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Value, IntegersAreUnsignedUnlessNegative) {
  EXPECT_EQ(json::Value(5).kind(), json::Value::Kind::unsigned_integer);
  EXPECT_EQ(json::Value(std::int64_t{5}).kind(), json::Value::Kind::unsigned_integer);
  EXPECT_EQ(json::Value(-5).kind(), json::Value::Kind::signed_integer);
  // 5 and 5u land on the same kind and compare equal; 5.0 differs although the number is the same.
  EXPECT_EQ(json::Value(5), json::Value(5u));
  EXPECT_NE(json::Value(5), json::Value(5.0));
  EXPECT_EQ(json::Value(true).kind(), json::Value::Kind::boolean);
}

TEST(Object, KeepsOneMemberPerNameInNameOrder) {
  json::Object o;
  o.insert_or_assign("b", 1);
  o.insert_or_assign("a", 2);
  o["c"] = 3;
  // Replaces the 1 stored under "b", so the size below is 3, not 4.
  o.insert_or_assign("b", 4);
  ASSERT_EQ(o.size(), 3u);
  std::string names;
  for (const auto& [name, value] : o) names += name;
  EXPECT_EQ(names, "abc");
  EXPECT_EQ(*o.find("b"), json::Value(4));
  EXPECT_EQ(o.find("x"), nullptr);
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(o.size(), 2u);
  // Byte order, not locale order: upper case sorts before lower case.
  json::Object cases{{"b", 1}, {"B", 2}, {"a", 3}};
  EXPECT_EQ(cases.begin()->first, "B");
}

}  // namespace
