// What a client meets reading a daemon's lines: every fault with its text and
// position, ids compared by kind.
#include <rpc/envelope.hpp>

#include <gtest/gtest.h>

namespace {

using rpc::Id;
using rpc::Request;
using rpc::Response;

// Columns count from 1 and usually point at the last character taken in. For the oversized code,
// 40 characters come before the number and it has 10 digits, hence column 50. Trailing characters
// are reported at the first stray one, here the second opening brace at 37.
TEST(ClientLineReading, FaultsCarryTheirTextAndPosition) {
  // The text before the brackets is 33 characters long and reading stops at the 128th bracket,
  // which gives column 33 + 128 = 161.
  const std::string deep = R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(129, '[') +
                           std::string(129, ']') + "}";
  struct Case {
    std::string line;
    bool as_request;
    std::string text;
  };
  const Case cases[] = {
      {"", false, "EOF while parsing a value at line 1 column 0"},
      {R"({"jsonrpc":"2.0","id":-1})", false,
       "data did not match any variant of untagged enum Id at line 1 column 25"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":4294967296,"message":"m"}})", false,
       "invalid value: integer `4294967296`, expected i32 at line 1 column 50"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1.5,"message":"m"}})", false,
       "invalid type: floating point `1.5`, expected i32 at line 1 column 43"},
      {R"({"jsonrpc":"2.0","id":1,"result":1} {})", false, "trailing characters at line 1 column 37"},
      {R"(["2.0",1])", false, "invalid length 2, expected struct Response with 4 elements at line 1 column 9"},
      {R"({"jsonrpc":"2.0","id":1,"result":true})", true, "missing field `method` at line 1 column 38"},
      {deep, false, "recursion limit exceeded at line 1 column 161"},
  };
  for (const Case& c : cases) {
    // Each line in the table has to be one that is refused, because the error is taken without
    // looking at the outcome first.
    std::string text = c.as_request ? Request::read(c.line).error().text : Response::read(c.line).error().text;
    EXPECT_EQ(text, c.text) << c.line;
  }
}

// Line endings and blanks after the reply are accepted, and its members may come in any order. The
// id keeps its kind: the text "7" is not the number 7, so a client has to look up a reply with the
// same kind of id it sent.
TEST(ClientLineReading, AcceptedLinesAndIds) {
  auto reply = Response::read(R"({"error":{"code":-32601,"message":"x"},"id":"7","jsonrpc":"2.0"})"
                              "\r\n  ");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error->code, -32601);
  EXPECT_EQ(reply->id, Id::text("7"));
  EXPECT_NE(reply->id, Id::number(7));

  const std::string notification = R"({"jsonrpc":"2.0","method":"robot.state","params":{"t":1}})";
  auto as_request = Request::read(notification);
  ASSERT_TRUE(as_request);
  EXPECT_FALSE(as_request->id);
  // A notification also reads as a Response, with id, result and error all empty. A successful
  // read alone therefore doesn't show that a line is a reply; those members have to be looked at.
  auto as_response = Response::read(notification);
  ASSERT_TRUE(as_response);
  EXPECT_FALSE(as_response->id || as_response->result || as_response->error);
}

}  // namespace
