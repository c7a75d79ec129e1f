/*
 * Checks that a named member is read as a string only from an object that holds one, and that any
 * other listed value gives nothing instead of throwing.
 */
#include "corvane/json_member.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(JsonMember, ReadsAStringMemberOfWhateverValueItIsGiven) {
  struct Case {
    nlohmann::json value;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {{{"id", "a-1"}}, "a-1"},
      {{{"id", ""}}, ""},
      {{{"id", 7}}, std::nullopt},
      {{{"id", nullptr}}, std::nullopt},
      {{{"other", "x"}}, std::nullopt},
      {nlohmann::json::array({"id"}), std::nullopt},
      {"id", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(string_member(c.value, "id"), c.read) << c.value.dump();
  const nlohmann::json object{{"data", {{"n", 1}}}};
  // The pointer is checked before the next line dereferences it; a value that is no object, such
  // as 3, gives null.
  ASSERT_NE(json_member(object, "data"), nullptr);
  EXPECT_EQ(*json_member(object, "data"), (nlohmann::json{{"n", 1}}));
  EXPECT_EQ(json_member(nlohmann::json(3), "data"), nullptr);
}

}  // namespace
}  // namespace corvane
