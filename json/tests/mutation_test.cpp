// Damaged texts: every one is either read and survives a write-read round
// trip unchanged, or refused with a placed fault. Run under the sanitizers this
// is also the reader's memory-safety net.
#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

const char* const kSeeds[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"robot.move","params":{"vx":0.25,"vy":-5e-3,"vyaw":1E2}})",
    R"([true,false,null,"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00",[[],{}],-0,18446744073709551616])",
    "{\n  \"joints\": [\"left_knee\", \"走\"],\n  \"t\": 1734387201.125\n}\n",
};

std::string mutate(std::string text, std::mt19937& random) {
  // Mostly bytes that mean something in JSON, so that many damaged texts fail deep in the grammar
  // or still parse. 0xff occurs in no valid UTF-8.
  static const std::string kBytes = "{}[],:\"\\-+.eE0123456789 \tnultrfasx\n\x01\xff";
  int edits = 1 + static_cast<int>(random() % 3);
  // An erase or a cut can empty the text; the loop must stop then, as the modulo below would
  // divide by zero.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    std::size_t at = random() % text.size();
    switch (random() % 4) {
      case 0:
        text[at] = kBytes[random() % kBytes.size()];
        break;
      case 1:
        text.insert(at, 1, kBytes[random() % kBytes.size()]);
        break;
      case 2:
        text.erase(at, 1);
        break;
      default:
        text.resize(at);
        break;
    }
  }
  return text;
}

// "<message> at line L column C" with a message and both numbers present.
bool placed(const std::string& text) {
  // Searches from the end, since the message itself might hold the same words. The 9 and 8 added
  // below are the lengths of " at line " and " column ".
  std::size_t line = text.rfind(" at line ");
  std::size_t column = text.rfind(" column ");
  if (line == std::string::npos || line == 0 || column == std::string::npos || column < line)
    return false;
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view t(text);
  return digits(t.substr(line + 9, column - line - 9)) && digits(t.substr(column + 8));
}

TEST(Mutation, ReadOrRefusedWithAPosition) {
  std::mt19937 random(7);
  int read = 0;
  for (const char* seed : kSeeds) {
    for (int i = 0; i < 20000; ++i) {
      std::string text = mutate(seed, random);
      auto value = json::parse(text);
      auto node = json::parse_node(text);
      // Both readers must agree on whether a text is valid and, when it is not, on the exact
      // wording and position of the fault.
      ASSERT_EQ(value.has_value(), node.has_value()) << text;
      if (!value) {
        ASSERT_TRUE(placed(value.error().text)) << value.error().text;
        ASSERT_EQ(value.error().text, node.error().text) << text;
        continue;
      }
      ++read;
      std::string once = json::to_string(*value);
      auto again = json::parse(once);
      ASSERT_TRUE(again) << once;
      ASSERT_EQ(*again, *value) << text;
      ASSERT_EQ(json::to_value(*node), *value) << text;
    }
  }
  // Were every mutation refused, the round-trip checks above would never have run and the test
  // would pass without them.
  EXPECT_GT(read, 0);
}

}  // namespace
