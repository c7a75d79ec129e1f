/*
 * Checks the method table and the conversion between request lines and typed Method values. Lines
 * are put together as text by call, read into a Request and then turned into a Method by decode,
 * so the tests see the same errors as a caller with a real line. The write tests go the other way,
 * from a Method to params, request or notification text, and the last one joins both directions
 * for every table entry.
 */
#include "params_cases.hpp"

#include <rpc/method.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace rpc;

// Runs the two steps in order, Request::read and then Method::from_request, so the error returned
// belongs to the second step. The line must already be a readable request, because the result of
// the first step is dereferenced.
std::expected<Method, Error> decode(std::string_view line) {
  auto request = Request::read(line);
  EXPECT_TRUE(request) << line << ": " << request.error().text;
  return Method::from_request(*request);
}

// Both arguments are pasted in as they are: the method name must need no JSON escaping and params
// must be JSON text. Empty params leave the member out altogether, which is a different line from
// one holding "params":null. For example call("robot.move", "{}") ends in
// "method":"robot.move","params":{}}.
std::string call(std::string_view method, std::string_view params = {}) {
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + "\"";
  if (!params.empty()) line += R"(,"params":)" + std::string(params);
  return line + "}";
}

// Every entry, carrying its record's initial values.
std::vector<Method> every_method() {
  // The table macro applies RPC_TEST_METHOD to each entry, and the trailing comma in its body
  // turns the entries into an initializer list. Table order therefore becomes vector order, which
  // the index check in the last test relies on.
  return {
#define RPC_TEST_METHOD(id, name, record) Method::of<MethodId::id>(),
      RPC_METHOD_TABLE(RPC_TEST_METHOD)
#undef RPC_TEST_METHOD
  };
}

TEST(MethodTable, OrderAndNames) {
  // The fixed numbers pin the table's order as well as its size: an entry inserted in the middle
  // would shift all later ones and fail here even though every name still resolved.
  EXPECT_EQ(kMethodCount, 73u);
  EXPECT_EQ(method_name(static_cast<MethodId>(0)), "hello");
  EXPECT_EQ(method_name(static_cast<MethodId>(49)), "robot.subscribe");
  EXPECT_EQ(method_name(static_cast<MethodId>(72)), "head_imu.stream");
  EXPECT_EQ(method_name(MethodId::robot_move), "robot.move");
  EXPECT_EQ(static_cast<int>(MethodId::robot_move), 16);
  EXPECT_EQ(static_cast<int>(MethodId::pad_bind), 66);
  // Collects the names seen so far; insert reports false in its second member when a name is
  // already there, so a duplicate shows up at its second appearance.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kMethodCount; ++i) {
    std::string_view name = method_name(static_cast<MethodId>(i));
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_GE(name.size(), 5u) << name;
    EXPECT_LE(name.size(), 25u) << name;
    // Looking a name up has to lead back to the number it came from, so find and method_name stay
    // inverse to each other.
    EXPECT_EQ(Method::find(name), static_cast<MethodId>(i)) << name;
  }
}

TEST(MethodFromRequest, Refusals) {
  struct Case {
    std::string line;
    std::int32_t code;
    std::string_view message;
  };
  // Names match exactly, so a different case, a trailing space or a missing last letter is an
  // unknown method. After that the params decide, and absent params give the same text as null.
  // Members are visited in name order: with vy "a" written before vx "b", the error is about "b".
  // The number 4294967296 is 2^32, one more than a u32 can hold.
  const Case cases[] = {
      {call("robot.state"), kMethodNotFound, "unknown method robot.state"},
      {call("Hello"), kMethodNotFound, "unknown method Hello"},
      {call("robot.move "), kMethodNotFound, "unknown method robot.move "},
      {call("robot.mov"), kMethodNotFound, "unknown method robot.mov"},
      {call(""), kMethodNotFound, "unknown method "},
      {call("robot.move"), kInvalidParams, "invalid type: null, expected struct MoveParams"},
      {call("robot.move", "null"), kInvalidParams,
       "invalid type: null, expected struct MoveParams"},
      {call("robot.move", "[0.2,0,0.5,1]"), kInvalidParams,
       "invalid length 4, expected fewer elements in array"},
      {call("robot.move", R"({"speed":1})"), kInvalidParams,
       "unknown field `speed`, expected one of `vx`, `vy`, `vyaw`"},
      {call("robot.move", R"({"vy":"a","vx":"b"})"), kInvalidParams,
       "invalid type: string \"b\", expected f64"},
      {call("robot.enable", "[]"), kInvalidParams,
       "invalid length 0, expected struct EnableParams with 2 elements"},
      {call("robot.enable", "{}"), kInvalidParams, "missing field `on`"},
      {call("hello", "{}"), kInvalidParams, "missing field `api_version`"},
      {call("robot.sound", R"({"tag":3})"), kInvalidParams,
       "invalid type: integer `3`, expected string or map"},
      {call("robot.rebootMotors", R"({"ids":[1,300]})"), kInvalidParams,
       "invalid value: integer `300`, expected u8"},
      {call("net.forget"), kInvalidParams, "invalid type: null, expected struct NetForgetParams"},
      {call("update.pin", R"(["c"])"), kInvalidParams,
       "invalid length 1, expected struct PinParams with 2 elements"},
      {call("update.apply", R"({"component":"c","target":"exact"})"), kInvalidParams,
       "invalid type: unit variant, expected newtype variant"},
      {call("update.apply", R"({"component":"c","target":{}})"), kInvalidParams,
       "invalid value: map, expected map with a single key"},
      {call("pad.pair", R"({"timeout_seconds":4294967296})"), kInvalidParams,
       "invalid value: integer `4294967296`, expected u32"},
      {call("chorale.heard", "{}"), kInvalidParams, "missing field `beacon`"},
      {call("chorale.beacon"), kInvalidParams,
       "invalid type: null, expected struct ChoraleAdvertise"},
      {call("robot.chorale", R"({"active":true,"x":1})"), kInvalidParams,
       "unknown field `x`, expected `active` or `piece`"},
      {call("robot.subscribe"), kInvalidParams,
       "invalid type: null, expected struct SubscribeParams"},
      // a key given twice keeps its last value, so the record reader never sees it twice
      {call("hello", R"({"api_version":40,"api_version":-1})"), kInvalidParams,
       "invalid value: integer `-1`, expected u32"},
  };
  // The assertion on the result comes first because error() may only be asked of a method that was
  // refused. The line is added to each message, as the loop gives no other hint of which case
  // failed.
  for (const Case& c : cases) {
    auto method = decode(c.line);
    ASSERT_FALSE(method) << c.line;
    EXPECT_EQ(method.error().code, c.code) << c.line;
    EXPECT_EQ(method.error().message, c.message) << c.line;
    EXPECT_FALSE(method.error().data) << c.line;
  }
}

TEST(MethodFromRequest, Accepted) {
  struct Case {
    std::string line;
    Method method;
  };
  // robot.stop and robot.init accept params of any shape shown here and come out equal to a Method
  // built without any. pad.pair takes absent or null params, which robot.move refuses above. An
  // array fills members by position, so [0.2,0,0.5] becomes vx 0.2, vy 0 and vyaw 0.5. An unknown
  // member is ignored by robot.setMode but refused by robot.move.
  const Case cases[] = {
      {call("robot.stop", "[1,2]"), Method::of<MethodId::robot_stop>()},
      {call("robot.stop", "\"x\""), Method::of<MethodId::robot_stop>()},
      {call("robot.stop"), Method::of<MethodId::robot_stop>()},
      {call("robot.init", R"({"duration":3})"), Method::of<MethodId::robot_init>()},
      {call("robot.move", "{}"), Method::of<MethodId::robot_move>({0, 0, 0})},
      {call("robot.move", "[0.2,0,0.5]"), Method::of<MethodId::robot_move>({0.2, 0, 0.5})},
      {call("hello", R"({"api_version":40})"), Method::of<MethodId::hello>({40})},
      {call("robot.sound", R"({"tag":{"coo":null}})"),
       Method::of<MethodId::robot_sound>({SoundTag::coo, std::nullopt})},
      {call("pad.pair"), Method::of<MethodId::pad_pair>({})},
      {call("pad.pair", "null"), Method::of<MethodId::pad_pair>({})},
      {call("update.check", R"({"component":"gaitd"})"),
       Method::of<MethodId::update_check>({"gaitd"})},
      {call("update.rollback", R"(["gaitd"])"), Method::of<MethodId::update_rollback>({"gaitd"})},
      {call("detector.install", "{}"), Method::of<MethodId::detector_install>({})},
      {call("chorale.beacon", R"({"beacon":null,"listening":true})"),
       Method::of<MethodId::chorale_beacon>({std::nullopt, true})},
      {call("robot.setMode", R"({"mode":"walk","extra":1})"),
       Method::of<MethodId::robot_set_mode>({"walk"})},
      {call("head_imu.stream", "{}"), Method::of<MethodId::head_imu_stream>()},
  };
  for (const Case& c : cases) {
    auto method = decode(c.line);
    ASSERT_TRUE(method) << c.line << ": " << method.error().message;
    EXPECT_TRUE(*method == c.method) << c.line;
  }
  // Records shared by several methods still say which method they came with.
  auto rollback = decode(call("update.rollback", R"(["gaitd"])"));
  // The id is kept beside the record, since the record's type alone could not tell update.rollback
  // from update.check.
  EXPECT_EQ(rollback->id(), MethodId::update_rollback);
  EXPECT_EQ(rollback->record<ComponentParams>()->component, "gaitd");
  // record gives a pointer, which is null when the type asked for is not the one held.
  EXPECT_EQ(rollback->record<MoveParams>(), nullptr);
}

TEST(MethodWrite, ParamsAndRequests) {
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // The initializer follows the member order piece, beat, register, id, roster, while the text
  // below is sorted by name, so beat 2 is written before piece 1.
  ChoraleBeacon beacon{1, 2, 3, 4, {{3, 4}}};
  // Unset optionals are not all written alike: hz appears as null, whereas an unset beacon is left
  // out. A method without a record still writes an empty object for its params, and a notification
  // has no id member. Whole numbers in floating-point members keep a decimal part, so vy 0 is
  // written as 0.0.
  const Case cases[] = {
      {json::to_string(Method::of<MethodId::robot_stop>().params()), "{}"},
      {json::to_string(Method::of<MethodId::robot_subscribe>().params()), R"({"hz":null})"},
      {json::to_string(Method::of<MethodId::robot_move>({0.1, 0, 1}).params()),
       R"({"vx":0.1,"vy":0.0,"vyaw":1.0})"},
      {Request::for_call(Id::number(1), Method::of<MethodId::tof_stream>()).write(),
       R"({"jsonrpc":"2.0","id":1,"method":"tof.stream","params":{}})"},
      {Request::for_call(Id::text("a7"), Method::of<MethodId::hello>({40})).write(),
       R"({"jsonrpc":"2.0","id":"a7","method":"hello","params":{"api_version":40}})"},
      {Method::of<MethodId::chorale_beacon>({beacon, true}).to_notification().write(),
       R"({"jsonrpc":"2.0","method":"chorale.beacon","params":{"beacon":{"beat":2,"id":4,)"
       R"("piece":1,"register":3,"roster":[[3,4]]},"listening":true}})"},
      {Method::of<MethodId::chorale_beacon>({}).to_notification().write(),
       R"({"jsonrpc":"2.0","method":"chorale.beacon","params":{"listening":false}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Uses each record's initial values, so a record whose defaults its own reader refused would fail
// here. An entry added to the table is covered without touching this test.
TEST(MethodWrite, EveryMethodDecodesFromTheRequestItBuilds) {
  const std::vector<Method> methods = every_method();
  ASSERT_EQ(methods.size(), kMethodCount);
  // The position serves as the expected index, as the request id and as the number whose name the
  // decoded method must carry, so a mix-up between two entries with equal records is noticed too.
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const Method& method = methods[i];
    EXPECT_EQ(method.index(), i);
    const std::string line = Request::for_call(Id::number(i), method).write();
    auto back = decode(line);
    ASSERT_TRUE(back) << line << ": " << back.error().message;
    EXPECT_TRUE(*back == method) << line;
    EXPECT_EQ(back->name(), method_name(static_cast<MethodId>(i)));
  }
}

}  // namespace
