// A parsed tree keeps its containers in one block: values taken out of it,
// copies of it and containers grown after the parse each live on their own.
// Run under the sanitizers this is the block's lifetime check.
#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kText =
    R"({"a":[1,[2,3],{"x":[4]}],"b":{"c":{"d":[5,6,7]},"e":"text longer than a buffer"},"f":[]})";

TEST(ParsedStorage, ValuesTakenOutOutliveTheirTree) {
  json::Value nested;
  json::Value copy;
  {
    auto tree = json::parse(kText);
    ASSERT_TRUE(tree) << tree.error().text;
    copy = *tree;
    nested = std::move(*tree->as_object().find("b"));
  }
  EXPECT_EQ(json::to_string(nested), R"({"c":{"d":[5,6,7]},"e":"text longer than a buffer"})");
  EXPECT_EQ(
      json::to_string(copy),
      R"({"a":[1,[2,3],{"x":[4]}],"b":{"c":{"d":[5,6,7]},"e":"text longer than a buffer"},"f":[]})");
}

TEST(ParsedStorage, ContainersGrowAndShrinkAfterTheParse) {
  auto tree = json::parse(kText);
  ASSERT_TRUE(tree) << tree.error().text;
  json::Object& root = tree->as_object();
  json::Array& grown = root.find("a")->as_array();
  for (int i = 0; i < 100; ++i) grown.emplace_back(i);
  grown.erase(grown.begin(), grown.begin() + 2);
  root.find("f")->as_array().emplace_back("new");
  // The root's members move to storage of their own here.
  root.insert_or_assign("g", json::Array{1, 2});
  EXPECT_TRUE(root.erase("b"));
  const std::string written = json::to_string(*tree);
  EXPECT_EQ(written.substr(0, 14), R"({"a":[{"x":[4])");
  EXPECT_NE(written.find(R"(99],"f":["new"],"g":[1,2]})"), std::string::npos) << written;
  // Swapped with a container of its own: each keeps its storage.
  json::Array& a = root.find("a")->as_array();
  json::Array own{json::Array{1}, "own"};
  std::swap(own, a);
  EXPECT_EQ(json::to_string(json::Value(a)), R"([[1],"own"])");
  EXPECT_EQ(own.size(), 101u);
}

TEST(ParsedStorage, ParsesOfEverySizeOneAfterAnother) {
  // Small lines reuse a kept block, larger ones take their own: all give the
  // same trees as the text says.
  std::vector<json::Value> kept;
  for (int members : {1, 3, 40, 2, 4000, 1, 600}) {
    std::string text = "[";
    for (int i = 0; i < members; ++i) {
      text += (i ? "," : "") + std::string(R"({"n":[)") + std::to_string(i) + "]}";
    }
    text += "]";
    auto tree = json::parse(text);
    ASSERT_TRUE(tree) << tree.error().text;
    EXPECT_EQ(json::to_string(*tree), text);
    kept.push_back(std::move(tree->as_array().back()));
  }
  EXPECT_EQ(json::to_string(kept.front()), R"({"n":[0]})");
  EXPECT_EQ(json::to_string(kept.back()), R"({"n":[599]})");
}

}  // namespace
