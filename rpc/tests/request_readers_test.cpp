/*
 * Holds the request readers to one another: Request::read must give the same result as the full
 * reader, and whatever the compact reader takes must equal the full reader's request. A table of
 * chosen lines also states which of them the compact reader takes, and a second test feeds in
 * systematically damaged copies of one hello line. Both tests go through expect_agreement, so a
 * new line only has to be added to be checked against all three readers.
 */
#include <rpc/request_readers.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rpc::Request;

// Serves as a case in the table and as the source of all the damaged lines, so changing it changes
// what the second test covers.
const std::string kHello =
    R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"api_version":40}})";

// The request object adds a level of its own: 127 arrays make a depth of 128, which the readers
// accept, and 128 arrays make 129, which they refuse.
std::string nested_params(int levels) {
  return R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}";
}

// Request::read gives what the full reader gives, fault texts included, and
// the compact reader, where it takes a line, the same request.
void expect_agreement(const std::string& line) {
  const auto full = rpc::read_request_in_full(line);
  const auto read = Request::read(line);
  // Has to stop the helper on a mismatch, since the branches below use the value or the error of
  // both results on the strength of this one check.
  ASSERT_EQ(read.has_value(), full.has_value()) << line;
  if (full) {
    EXPECT_EQ(*read, *full) << line;
  } else {
    EXPECT_EQ(read.error().text, full.error().text) << line;
  }
  Request compact;
  // The check runs in one direction only. The compact reader may decline a valid line, but taking
  // one that the full reader refuses, or reading it differently, is a failure.
  if (rpc::read_compact_request(line, compact)) {
    ASSERT_TRUE(full) << line << ": compact reader took a line the full one refuses: "
                      << full.error().text;
    EXPECT_EQ(compact, *full) << line;
  }
}

TEST(RequestReaders, CompactShapeIsTakenAndAgrees) {
  struct Case {
    std::string line;
    bool compact;  // whether the compact reader takes it
  };
  // The compact shape means members in the order jsonrpc, id, method, params with no space between
  // them, though space after the line is allowed. Escapes may appear inside params but not in the
  // id or the method. The id 9999999999999999999 is taken, while 18446744073709551615, the largest
  // 64-bit value, is left to the full reader, and one more than that is refused by both.
  const Case cases[] = {
      {kHello, true},
      {kHello + " \r\n\t", true},
      {R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":0.25,"vy":-1e-3,"vyaw":0}})",
       true},
      {R"({"jsonrpc":"2.0","id":"a7","method":"robot.health"})", true},
      {R"({"jsonrpc":"","id":"","method":""})", true},
      {R"({"jsonrpc":"2.0","id":null,"method":"m","params":null})", true},
      {R"({"jsonrpc":"2.0","id":0,"method":"m","params":[]})", true},
      {R"({"jsonrpc":"2.0","id":9999999999999999999,"method":"m"})", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":"x"})", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"b":1,"a":{"c":[true,null]}} })", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"s":"\u00e9\n"}})", true},
      {nested_params(127), true},
      // Valid, but not the compact shape: the full reader takes them.
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":"\u0061","method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"h\u00e9llo"})", false},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"h\xc3\xa9llo\"}", false},
      {R"({"method":"m","jsonrpc":"2.0"})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","x":1})", false},
      {R"({"jsonrpc":"2.0","params":{},"method":"m"})", false},
      {R"( {"jsonrpc":"2.0","method":"m"})", false},
      {R"({"jsonrpc": "2.0","method":"m"})", false},
      {R"(["2.0",5,"hello",null])", false},
      // Refused lines: the compact reader declines them all.
      {R"({"jsonrpc":"2.0","id":1,"method":"m","method":"n"})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{}},"params":1})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{}}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":1} x)", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":1,}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":"x}")", false},
      {R"({"jsonrpc":"2.0","id":01,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":-1,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":1e3,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":true,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":nul,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","id":1})", false},
      {R"({"id":1,"method":"hello"})", false},
      {R"({"jsonrpc":2,"method":"m"})", false},
      {R"({"jsonrpc":"2.0","method":7})", false},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"a\tb\"}", false},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\xff\"}", false},
      {nested_params(128), false},
      {"", false},
      {"}", false},
      {"   ", false},
  };
  for (const Case& c : cases) {
    // Failures inside expect_agreement are reported at the helper's own lines, so the trace adds
    // the case they belong to.
    SCOPED_TRACE(c.line);
    expect_agreement(c.line);
    Request compact;
    EXPECT_EQ(rpc::read_compact_request(c.line, compact), c.compact);
  }
  // The table only shows that the compact reader declines this depth; this shows that the full
  // reader refuses it too.
  EXPECT_FALSE(rpc::read_request_in_full(nested_params(128)));
}

// Every cut and every one-byte change of a hello line, valid or not.
TEST(RequestReaders, DamagedHellosAgree) {
  // The characters that give JSON its structure, plus a control byte, a lone UTF-8 lead byte and
  // DEL. The empty string deletes the byte instead of changing it.
  const std::string replacements[] = {"\"", "\\", " ", "}", "{", ",", ":", "0",
                                      "-", "n", "\x01", "\xc3", "\x7f", ""};
  std::vector<std::string> lines;
  // The bound is inclusive, so the cuts run from the empty line to the whole one: 70 lines for the
  // 69 bytes of kHello.
  for (std::size_t cut = 0; cut <= kHello.size(); ++cut) lines.push_back(kHello.substr(0, cut));
  for (std::size_t at = 0; at < kHello.size(); ++at) {
    for (const std::string& with : replacements) {
      // Starts from a fresh copy each time, so damage never adds up. With 14 replacements for 69
      // positions this makes 966 lines, a few of them unchanged because the byte was already the
      // replacement.
      std::string line = kHello;
      line.replace(at, 1, with);
      lines.push_back(line);
    }
  }
  for (const std::string& line : lines) expect_agreement(line);
}

}  // namespace
