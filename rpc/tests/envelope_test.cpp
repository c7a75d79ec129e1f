/*
 * Pins down the JSON envelope: how lines become Request, Response, Error and Id values, how these
 * are written, and the exact text and column of each listed refusal. Reading and writing are
 * checked apart first and then against each other, since a written request has to read back equal.
 * A record reaches a response through its to_value, which turns it into a generic JSON value
 * before writing. The last test damages a good line many times and accepts either a clean round
 * trip or a refusal with a position.
 */
#include <rpc/envelope.hpp>

#include <json/reader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using rpc::Id;
using rpc::Request;
using rpc::Response;

// Gives the 1-based column of the last character of the first match of `after`: a match at offset
// 40 with 10 characters gives 40 + 10 = 50. The text must occur in the line, otherwise the sum is
// meaningless.
std::string column_of(const std::string& line, const std::string& after) {
  return std::to_string(line.find(after) + after.size());
}

TEST(RequestRead, AcceptedLines) {
  struct Case {
    std::string line;
    std::optional<Id> id;
    std::string method;
    std::optional<std::string> params;  // compact text
  };
  const Case cases[] = {
      {R"({"jsonrpc":"1.0","id":1,"method":"hello","params":{"api_version":40}})", Id::number(1),
       "hello", R"({"api_version":40})"},
      {R"({"jsonrpc":"2.0","id":"a7","method":"robot.health"})", Id::text("a7"), "robot.health",
       std::nullopt},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"m"})",
       Id::number(18446744073709551615u), "m", std::nullopt},
      {R"({"jsonrpc":"2.0","id":null,"method":"robot.state","params":null})", std::nullopt,
       "robot.state", std::nullopt},
      {R"({"method":"m","params":[1,2],"jsonrpc":"2.0"})", std::nullopt, "m", "[1,2]"},
      {R"(["2.0",5,"hello",null])", Id::number(5), "hello", std::nullopt},
      {R"(["2.0",null,"m",{"b":1,"a":2}])", std::nullopt, "m", R"({"a":2,"b":1})"},
      {R"({"x":{"a":[1,{"b":null}]},"jsonrpc":"2.0","method":"m","y":[]})", std::nullopt, "m",
       std::nullopt},
      {R"({"jsonrpc":"2.0","\u006dethod":"m"})", std::nullopt, "m", std::nullopt},
      {" \t{ \"jsonrpc\" : \"2.0\" , \"method\" : \"m\" }  \r", std::nullopt, "m", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = Request::read(c.line);
    ASSERT_TRUE(r) << c.line << ": " << r.error().text;
    EXPECT_EQ(r->id, c.id) << c.line;
    EXPECT_EQ(r->method, c.method) << c.line;
    // Presence is compared first, and the test stops on a difference, so the value comparison
    // below runs only when both sides have params.
    ASSERT_EQ(r->params.has_value(), c.params.has_value()) << c.line;
    if (c.params) {
      // Compares parsed values and not text, which makes the order of object members irrelevant:
      // {"b":1,"a":2} matches {"a":2,"b":1}.
      EXPECT_EQ(r->params, *json::parse(*c.params)) << c.line;
    }
  }
  EXPECT_EQ(Request::read(cases[0].line)->jsonrpc, "1.0");
}

TEST(RequestRead, RefusedLines) {
  const std::string prefix = R"({"jsonrpc":"2.0","id":1,"method":"m","params":)";
  // The prefix has 46 characters and the 128th bracket is the one refused, so the expected column
  // is 46 + 128 = 174. The brackets are closed properly to leave depth as the only fault.
  const std::string deep = prefix + std::string(129, '[') + std::string(129, ']') + "}";
  struct Case {
    std::string line;
    std::string fault;
  };
  // The column after this text depends on what follows the bad id. With a comma inside an object
  // it is the id's last character: -1 ends at 24 and gives 24. Before a closing brace, a blank or
  // a comma in an array it is one further: [1] ends at 42 and gives 43.
  const std::string untagged =
      "data did not match any variant of untagged enum Id at line 1 column ";
  // Where several members are missing, the first in declared order is named, so {} complains about
  // `jsonrpc`. A duplicate is reported at the end of the repeated key, before its value is looked
  // at. Short arrays are refused at the closing bracket, while a fifth element counts as trailing
  // characters at its own column.
  const Case cases[] = {
      {R"({"id":1,"method":"hello"})", "missing field `jsonrpc` at line 1 column 25"},
      {R"({"jsonrpc":"2.0","id":1})", "missing field `method` at line 1 column 24"},
      {"{}", "missing field `jsonrpc` at line 1 column 2"},
      {R"({"jsonrpc":"2.0","id":-1,"method":"hello"})", untagged + "24"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"hello"})", untagged + "25"},
      {R"({"jsonrpc":"2.0","id":1e3,"method":"hello"})", untagged + "25"},
      {R"({"jsonrpc":"2.0","id":true,"method":"hello"})", untagged + "26"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"hello"})", untagged + "42"},
      {R"({"jsonrpc":"2.0","method":"hello","id":[1]})", untagged + "43"},
      {R"({"jsonrpc":"2.0","id":{} ,"method":"hello"})", untagged + "25"},
      {R"(["2.0",-1,"hello",null])", untagged + "10"},
      {R"(["2.0",5,"hello"])",
       "invalid length 3, expected struct Request with 4 elements at line 1 column 17"},
      {"[]", "invalid length 0, expected struct Request with 4 elements at line 1 column 2"},
      {R"(["2.0",5,"hello",null,1])", "trailing characters at line 1 column 23"},
      {R"(["2.0",5,"hello",null,])", "trailing comma at line 1 column 23"},
      {R"({"jsonrpc":"2.0","method":"a","method":"b"})",
       "duplicate field `method` at line 1 column 38"},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"b"})",
       "duplicate field `id` at line 1 column 28"},
      {R"({"jsonrpc":"2.0","id":1,"method":"hello"} x)", "trailing characters at line 1 column 43"},
      {R"({"jsonrpc":"2.0","method":"m"}{})", "trailing characters at line 1 column 31"},
      {deep, "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 128)},
      {R"([{"jsonrpc":"2.0","method":"x"}])",
       "invalid type: map, expected a string at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Request at line 1 column 3"},
      {"null", "invalid type: null, expected struct Request at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"jsonrpc":2,"method":"m"})",
       "invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"jsonrpc":"2.0","method":null})",
       "invalid type: null, expected a string at line 1 column 30"},
      {R"({"x":[1,],"jsonrpc":"2.0","method":"m"})", "trailing comma at line 1 column 9"},
      {R"({"jsonrpc":"2.0","method":"m")", "EOF while parsing an object at line 1 column 29"},
      {R"({"jsonrpc":"2.0" "method":"m"})", "expected `,` or `}` at line 1 column 18"},
  };
  for (const Case& c : cases) {
    auto r = Request::read(c.line);
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().text, c.fault) << c.line;
  }
  // One level less is still read.
  const std::string fits = prefix + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(Request::read(fits));
}

// The envelope keeps declared order, but params are sorted by name: vy is put in first and vx is
// written first. An absent id or absent params is left out entirely, while an empty array is still
// written.
TEST(RequestWrite, DeclaredOrderAndOmissions) {
  Request call{"2.0", Id::number(7), "robot.move",
               json::Value(json::Object{{"vy", 0.0}, {"vx", 0.2}})};
  EXPECT_EQ(call.write(),
            R"({"jsonrpc":"2.0","id":7,"method":"robot.move","params":{"vx":0.2,"vy":0.0}})");
  Request note{"2.0", std::nullopt, "robot.state", std::nullopt};
  EXPECT_EQ(note.write(), R"({"jsonrpc":"2.0","method":"robot.state"})");
  Request text_id{"2.0", Id::text("a\"7"), "m", json::Value(json::Array{})};
  EXPECT_EQ(text_id.write(), R"({"jsonrpc":"2.0","id":"a\"7","method":"m","params":[]})");
  for (const Request& r : {call, note, text_id}) EXPECT_EQ(*Request::read(r.write()), r);
}

// A response without an id writes "id":null, where a request would drop the member. A null result
// is likewise written out, so that a success always shows a result.
TEST(ResponseWrite, ExactlyOneOfResultAndError) {
  EXPECT_EQ(
      Response::failure(std::nullopt, rpc::Error::invalid_request("request too large")).write(),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request too large"}})");
  // Filled out of name order on purpose of the check: the expected text has the members sorted.
  json::Object result;
  result.insert_or_assign("schema", "s");
  result.insert_or_assign("accepted", true);
  result.insert_or_assign("framing", "f");
  result.insert_or_assign("api_version", 40);
  EXPECT_EQ(
      Response::from_serializable(Id::text("a7"), json::Value(result)).write(),
      R"({"jsonrpc":"2.0","id":"a7","result":{"accepted":true,"api_version":40,"framing":"f","schema":"s"}})");
  // A value that could not be made becomes an error response with the same id and the failure's
  // own text, under code -32603, which JSON-RPC reserves for internal errors.
  EXPECT_EQ(Response::from_serializable(
                Id::number(3), zorl::Result<json::Value>(zorl::fail("key must be a string")))
                .write(),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"key must be a string"}})");
  rpc::Error with_data{-32602, "bad", json::Value(json::Array{1})};
  EXPECT_EQ(Response::failure(Id::number(1), with_data).write(),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"bad","data":[1]}})");
  EXPECT_EQ(Response::success(Id::number(1), json::Value()).write(),
            R"({"jsonrpc":"2.0","id":1,"result":null})");
}

struct Record {
  double speed;
};
// Makes Record usable with from_serializable. It has to stay in the same namespace as Record,
// where the call finds it through its argument's type.
json::Value to_value(const Record& r) {
  return json::Value(json::Object{{"speed", r.speed}});
}

// JSON has no NaN, so it is written as null. A double with a whole value keeps its fraction, 50
// becoming 50.0, which tells it apart from an integer.
TEST(ResponseWrite, RecordsBecomeGenericValues) {
  EXPECT_EQ(Response::from_serializable(Id::number(2), Record{std::nan("")}).write(),
            R"({"jsonrpc":"2.0","id":2,"result":{"speed":null}})");
  EXPECT_EQ(Response::from_serializable(Id::number(2), Record{50}).write(),
            R"({"jsonrpc":"2.0","id":2,"result":{"speed":50.0}})");
}

// Only `jsonrpc` is required here. Extra members such as `method` are passed over, which is why a
// notification reads as a response with nothing in it. Faults inside the nested error are counted
// from the start of the whole line.
TEST(ResponseRead, RepliesAndRefusals) {
  auto ok = Response::read(R"({"id":7,"result":{"ok":true},"method":"x","jsonrpc":"2.0"})");
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->id, Id::number(7));
  EXPECT_EQ(ok->result, *json::parse(R"({"ok":true})"));
  EXPECT_FALSE(ok->error);

  auto failed = Response::read(
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"unknown method x"}})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, (rpc::Error{-32601, "unknown method x", std::nullopt}));
  EXPECT_FALSE(failed->id);

  auto note = Response::read(R"({"jsonrpc":"2.0","method":"robot.state","params":{}})");
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->id || note->result || note->error);

  auto arrays = Response::read(R"(["2.0","a",null,[-32600,"m",null]])");
  ASSERT_TRUE(arrays) << arrays.error().text;
  EXPECT_EQ(arrays->error->code, -32600);

  // The code is 2 to the power of 32, too large for an i32. The line stands outside the table
  // because its expected column is computed from it.
  const std::string big = R"({"jsonrpc":"2.0","id":1,"error":{"code":4294967296,"message":"x"}})";
  struct Case {
    std::string line;
    std::string fault;
  };
  const Case cases[] = {
      {big, "invalid value: integer `4294967296`, expected i32 at line 1 column " +
                column_of(big, "4294967296")},
      {R"({"jsonrpc":"2.0","error":{"code":1.5,"message":"x"}})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 36"},
      {R"({"jsonrpc":"2.0","error":{"code":"x","message":"x"}})",
       "invalid type: string \"x\", expected i32 at line 1 column 36"},
      {R"({"jsonrpc":"2.0","error":{"message":"x"}})", "missing field `code` at line 1 column 40"},
      {R"({"jsonrpc":"2.0","error":{"code":1}})", "missing field `message` at line 1 column 35"},
      {R"({"jsonrpc":"2.0","error":[1]})",
       "invalid length 1, expected struct Error with 3 elements at line 1 column 28"},
      {R"({"jsonrpc":"2.0","error":5})",
       "invalid type: integer `5`, expected struct Error at line 1 column 26"},
      {R"(["2.0",1,null])",
       "invalid length 3, expected struct Response with 4 elements at line 1 column 14"},
      {R"({"id":-1,"jsonrpc":"2.0"})",
       "data did not match any variant of untagged enum Id at line 1 column 8"},
      {R"({"result":1})", "missing field `jsonrpc` at line 1 column 12"},
  };
  for (const Case& c : cases) {
    auto r = Response::read(c.line);
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().text, c.fault) << c.line;
  }
  // A reply is not a request.
  EXPECT_EQ(Request::read(R"({"jsonrpc":"2.0","id":1,"result":{}})").error().text,
            "missing field `method` at line 1 column 36");
}

// Null data reads as no data. The refused code lies one below the smallest i32, -2147483648.
// Columns are counted from the start of the error text, since no envelope surrounds it.
TEST(ErrorRead, ObjectOrArray) {
  EXPECT_EQ(*rpc::Error::read(R"({"code":-32601,"message":"m","data":null})"),
            (rpc::Error{-32601, "m", std::nullopt}));
  EXPECT_EQ(*rpc::Error::read(R"([-1,"m",{"k":1}])"),
            (rpc::Error{-1, "m", json::Value(json::Object{{"k", 1}})}));
  EXPECT_EQ(rpc::Error::read(R"({"code":-2147483649,"message":"m"})").error().text,
            "invalid value: integer `-2147483649`, expected i32 at line 1 column 19");
  EXPECT_EQ(rpc::Error::read(R"({"code":1,"message":"m","code":2})").error().text,
            "duplicate field `code` at line 1 column 30");
}

TEST(IdRead, FromACursor) {
  json::Cursor a("\"a7\"");
  EXPECT_EQ(*Id::read(a), Id::text("a7"));
  // Null is a successful read that yields no id, so there are two layers to tell apart: the outer
  // one says whether reading worked, the inner one whether there is an id.
  json::Cursor none(" null");
  EXPECT_EQ(*Id::read(none), std::nullopt);
  json::Cursor bad("false ");
  EXPECT_EQ(Id::read(bad).error().text,
            "data did not match any variant of untagged enum Id at line 1 column 6");
  EXPECT_EQ(Id::to_value(Id::number(7)), json::Value(7));
  EXPECT_EQ(Id::to_value(Id::text("7")), json::Value("7"));
  EXPECT_NE(Id::number(2), Id::text("2"));
  EXPECT_TRUE(Id::to_value(std::nullopt).is_null());
}

TEST(RequestRead, DamagedLinesAreRefusedWithAPosition) {
  const std::string line =
      R"({"jsonrpc":"2.0","id":"a7","method":"robot.move","params":{"vx":0.25,"x":[1,{"y":null}]}})";
  // A fixed seed gives the same sequence of damage in each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text = line;
    std::size_t at = random() % text.size();
    if (random() % 2 == 0) {
      // Removes one to four characters; near the end of the line, erase stops at the last one.
      text.erase(at, 1 + random() % 4);
    } else {
      // Puts one of ten characters in, mostly JSON punctuation, which is likely to upset the
      // structure. The modulus has to match the length of that string.
      text.insert(at, 1, "{}[],:\"x1-"[random() % 10]);
    }
    auto request = Request::read(text);
    // Some damage still leaves a valid request, for instance a changed digit or a letter lost from
    // the method name. Such a request has to survive writing and reading, but it need not equal
    // the undamaged one.
    if (request) {
      ASSERT_EQ(*Request::read(request->write()), *request) << text;
      continue;
    }
    ASSERT_NE(request.error().text.find(" at line 1 column "), std::string::npos) << text;
  }
}

}  // namespace
