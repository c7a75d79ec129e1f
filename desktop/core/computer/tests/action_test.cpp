#include "corvane/computer/action.hpp"

#include <gtest/gtest.h>

namespace corvane::computer {
namespace {

using nlohmann::json;

TEST(ReadAction, TakesTheTwelveMembersAsAnObjectOrAnArrayInTheirOrder) {
  const auto object = read_action(json::parse(R"({"type":"drag","appId":"C:\\a.exe",
      "snapshotId":"s1","elementId":"e2","x":1.5,"y":2,"text":"hi","keys":["ctrl","c"],
      "dx":-3,"dy":0.25,"toX":10,"toY":20})"));
  ASSERT_TRUE(object.has_value()) << object.error().text;
  EXPECT_EQ(object->type, "drag");
  EXPECT_EQ(object->app_id, "C:\\a.exe");
  EXPECT_EQ(object->snapshot_id, "s1");
  EXPECT_EQ(object->element_id, "e2");
  EXPECT_EQ(object->x, 1.5);
  EXPECT_EQ(object->y, 2.0);
  EXPECT_EQ(object->text, "hi");
  EXPECT_EQ(object->keys, (std::vector<std::string>{"ctrl", "c"}));
  EXPECT_EQ(object->dx, -3.0);
  EXPECT_EQ(object->dy, 0.25);
  EXPECT_EQ(object->to_x, 10.0);
  EXPECT_EQ(object->to_y, 20.0);

  const auto array = read_action(
      json::parse(R"(["drag","C:\\a.exe","s1","e2",1.5,2,"hi",["ctrl","c"],-3,0.25,10,20])"));
  ASSERT_TRUE(array.has_value()) << array.error().text;
  EXPECT_EQ(array->type, object->type);
  EXPECT_EQ(array->snapshot_id, object->snapshot_id);
  EXPECT_EQ(array->keys, object->keys);
  EXPECT_EQ(array->dy, object->dy);
  EXPECT_EQ(array->to_y, object->to_y);
}

TEST(ReadAction, NullIsAbsentAndEverythingElseOutOfShapeIsRefused) {
  const auto bare = read_action(
      json::parse(R"({"type":"click","appId":"a","snapshotId":"s","x":null,"keys":null})"));
  ASSERT_TRUE(bare.has_value()) << bare.error().text;
  EXPECT_EQ(bare->x, std::nullopt);
  EXPECT_EQ(bare->keys, std::nullopt);
  EXPECT_EQ(bare->element_id, std::nullopt);
  const auto sparse =
      read_action(json::parse(R"(["click","a","s",null,null,null,null,null,null,null,null,null])"));
  ASSERT_TRUE(sparse.has_value()) << sparse.error().text;

  const char* refused[] = {
      "null",
      R"("click")",
      "5",
      R"({"type":"click","appId":"a","snapshotId":"s","button":"left"})",
      R"({"type":"click","appId":"a"})",
      R"({"type":null,"appId":"a","snapshotId":"s"})",
      R"({"type":1,"appId":"a","snapshotId":"s"})",
      R"({"type":"click","appId":"a","snapshotId":"s","x":"1"})",
      R"({"type":"click","appId":"a","snapshotId":"s","x":true})",
      R"({"type":"click","appId":"a","snapshotId":"s","keys":"ctrl"})",
      R"({"type":"click","appId":"a","snapshotId":"s","keys":["ctrl",1]})",
      R"({"type":"click","appId":"a","snapshotId":"s","text":5})",
      R"(["click","a","s",null,null,null,null,null,null,null,null])",
      R"(["click","a","s",null,null,null,null,null,null,null,null,null,null])",
      R"([null,"a","s",null,null,null,null,null,null,null,null,null])",
      R"(["click","a","s",null,"1",null,null,null,null,null,null,null])",
  };
  for (const char* text : refused) {
    const auto action = read_action(json::parse(text));
    ASSERT_FALSE(action.has_value()) << text;
    EXPECT_EQ(action.error().text, action_invalid) << text;
  }
}

TEST(ReadGrant, TakesExactlyItsThreeMembersAsAnObjectOrAnArray) {
  for (const char* text : {R"({"id":"g","taskId":"t","expiresAt":5})", R"(["g","t",5])"}) {
    const auto grant = read_grant(json::parse(text));
    ASSERT_TRUE(grant.has_value()) << text;
    EXPECT_EQ(grant->id, "g");
    EXPECT_EQ(grant->task_id, "t");
    EXPECT_EQ(grant->expires_at, 5u);
  }
  EXPECT_EQ(read_grant(json::parse(R"(["", "t", 18446744073709551615])"))->expires_at,
            18446744073709551615u);

  const char* refused[] = {
      "null",
      R"("g")",
      R"({"id":"g","taskId":"t"})",
      R"({"id":"g","taskId":"t","expiresAt":5,"scope":"x"})",
      R"({"id":"g","task":"t","expiresAt":5})",
      R"({"id":"g","taskId":"t","expiresAt":-1})",
      R"({"id":"g","taskId":"t","expiresAt":1.5})",
      R"({"id":"g","taskId":"t","expiresAt":5.0})",
      R"({"id":"g","taskId":"t","expiresAt":"5"})",
      R"({"id":7,"taskId":"t","expiresAt":5})",
      R"({"id":"g","taskId":null,"expiresAt":5})",
      R"(["g","t"])",
      R"(["g","t",5,6])",
      R"(["g",null,5])",
  };
  for (const char* text : refused) {
    const auto grant = read_grant(json::parse(text));
    ASSERT_FALSE(grant.has_value()) << text;
    EXPECT_EQ(grant.error().text, grant_invalid) << text;
  }
}

}  // namespace
}  // namespace corvane::computer
