/*
 * Feeds byte strings to read_response as if they came from a printer and checks what it makes of
 * them, with no network involved. In judged mode the result is either the body of an accepted
 * receipt or a refusal text. In per_range mode a refused range still comes back as an answer with
 * status and body, and the refusal goes out through a CancelWriter that its watcher sees. A
 * BufferedSource asks a callback for bytes, which lets the tests choose where the reads split and
 * when the stream ends or fails.
 */
#include "corvane/printer_lan/upload_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "corvane/printer_lan/http_action.hpp"

namespace corvane::printer_lan_upload {
namespace {

// `bytes` to the reader, then the end of the stream; `piece` bytes per read
// so that every line and chunk also arrives split.
BufferedSource fixture_source(const std::string& bytes, std::size_t piece) {
  // The position is shared, so a copy of the callback goes on where the other stopped. The pointer
  // also lets the lambda advance it without being mutable.
  auto at = std::make_shared<std::size_t>(0);
  return BufferedSource([bytes, piece, at](std::span<char> buffer) -> Result<std::size_t> {
    // At the end nothing is left, the count is 0, and that tells the reader that the stream has
    // ended.
    const std::size_t count = std::min({piece, buffer.size(), bytes.size() - *at});
    std::copy_n(bytes.data() + *at, count, buffer.data());
    *at += count;
    return count;
  });
}

// The body on success, else the refusal text.
std::string judged(const std::string& bytes, std::size_t piece) {
  auto source = fixture_source(bytes, piece);
  const auto answer = read_response(source, Mode::judged);
  return answer ? "ok " + answer->body : answer.error().text;
}

std::string with_length(const std::string& status_line, const std::string& body) {
  return status_line + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The code is raw JSON text, so cases can pass strings, arrays or numbers in unusual notation.
std::string receipt(const std::string& code) {
  return R"({"code":)" + code + "}";
}

// The refusal for a receipt whose code is no usable integer; the kind is the Chinese word for what
// was found instead.
std::string unconfirmed(const std::string& kind) {
  return "收件回执格式未确认（设备码类型：" + kind + "），请在设备上核对";
}

// {"code":200} is 12 bytes long, hence the "Content-Length: 12" headers and the hexadecimal chunk
// size c in the cases below.
const std::string ok_receipt = receipt("200");
const std::string too_long = printer_lan::response_too_long;

// A JSON receipt of exactly `size` bytes.
std::string receipt_of_size(std::size_t size) {
  // The frame is 19 bytes, so a size of 1048576 gets 1048557 letters of padding. A size below 19
  // would make the subtraction wrap around.
  const std::string frame = R"({"code":200,"p":""})";
  return R"({"code":200,"p":")" + std::string(size - frame.size(), 'x') + "\"}";
}

TEST(UploadReader, JudgedAnswersTheirFramingAndTheirLimits) {
  const std::string ok_head = "HTTP/1.1 200 OK\r\n";
  // Status line 17 bytes, length line 20, the empty line 2: the padding
  // header fills the head budget to the byte.
  const std::string full_head_pad(head_budget - 17 - 20 - 2 - 5, 'p');
  // One chunked case splits the receipt into {"code and ":200}, 6 + 6 = 12 bytes. Its first size
  // line, +6;a=b, shows that a plus sign and an extension are accepted there.
  struct Case {
    std::string bytes, outcome;
  };
  // A body of 1048576 bytes passes and one more is too long. The chunk size 100001 is hexadecimal
  // for 1048577, so it is refused from its size line alone. Two framing headers in one answer are
  // refused even when they agree. An interim 100 answer is skipped, but not if it announces a
  // body. A stream that ends early gives answer_interrupted, while malformed text gives
  // answer_invalid.
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\n" + with_length("HTTP/1.1 200 OK", ok_receipt),
       "ok " + ok_receipt},
      {with_length("HTTP/1.0 200", ok_receipt), "ok " + ok_receipt},
      {with_length("HTTP/1.1 101 Switching Protocols", ok_receipt), answer_invalid},
      {with_length("HTTP/2 200", ok_receipt), answer_invalid},
      {with_length("HTTP/1.1 0200 OK", ok_receipt), answer_invalid},
      {with_length("HTTP/1.1 99 Low", ok_receipt), answer_invalid},
      {with_length("HTTP/1.1 600 High", ok_receipt), answer_invalid},
      {"HTTP/1.1 200 OK\nContent-Length: 12\r\n\r\n" + ok_receipt, answer_invalid},
      {ok_head + "Content-Length: +12\r\n\r\n" + ok_receipt, "ok " + ok_receipt},
      {ok_head + "Content-Length: +\r\n\r\n", answer_invalid},
      {ok_head + "Content-Length: 1048576\r\n\r\n" + receipt_of_size(1'048'576),
       "ok " + receipt_of_size(1'048'576)},
      {ok_head + "Content-Length: 1048577\r\n\r\n", too_long},
      {ok_head + "Content-Length: 99999999999999999999999\r\n\r\n", too_long},
      {ok_head + "Content-Length: 12\r\nContent-Length: 12\r\n\r\n" + ok_receipt, answer_invalid},
      {ok_head + "Content-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n", answer_invalid},
      {ok_head + "Transfer-Encoding: gzip, chunked\r\n\r\n", answer_invalid},
      {ok_head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       answer_invalid},
      {ok_head + "Content-Length : 12\r\n\r\n" + ok_receipt, answer_invalid},
      {ok_head + "No-Colon\r\n\r\n", answer_invalid},
      {ok_head + "X-Bell: \a\r\n\r\n", answer_invalid},
      {ok_head + "X-Text: \t 中文 \t\r\nContent-Length: 12\r\n\r\n" + ok_receipt,
       "ok " + ok_receipt},
      {"HTTP/1.1 100 Continue\r\nContent-Length: 2\r\n\r\nxx" +
           with_length("HTTP/1.1 200 OK", ok_receipt),
       answer_invalid},
      {"HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n" +
           with_length("HTTP/1.1 200 OK", ok_receipt),
       "ok " + ok_receipt},
      {ok_head + "Transfer-Encoding: Chunked\r\n\r\nc\r\n" + ok_receipt + "\r\n0\r\n\r\n",
       "ok " + ok_receipt},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\n+6;a=b\r\n{\"code\r\n6\r\n\":200}\r\n0\r\n"
                 "X-Trailer: 1\r\n\r\n",
       "ok " + ok_receipt},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\nc\r\n" + ok_receipt + "XX0\r\n\r\n",
       answer_invalid},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", answer_invalid},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\n100001\r\n", too_long},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(1'021, 'e') + "\r\n",
       too_long},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\nc\r\n" + ok_receipt +
           "\r\n0\r\nbad trailer\r\n\r\n",
       answer_invalid},
      {ok_head + "Content-Length: 12\r\nX: " + full_head_pad + "\r\n\r\n" + ok_receipt,
       "ok " + ok_receipt},
      {ok_head + "Content-Length: 12\r\nX: " + full_head_pad + "p\r\n\r\n" + ok_receipt, too_long},
      // Interim answers spend the same budget.
      {"HTTP/1.1 100 Continue\r\n\r\n" + ok_head + "Content-Length: 12\r\nX: " + full_head_pad +
           "\r\n\r\n" + ok_receipt,
       too_long},
      // No framing: the body runs to the end of the stream.
      {ok_head + "\r\n" + ok_receipt, "ok " + ok_receipt},
      {ok_head + "\r\n" + receipt_of_size(1'048'577), too_long},
      {"HTTP/1.1 200", answer_interrupted},
      {"", answer_interrupted},
      {ok_head + "Content-Length: 20\r\n\r\n{\"code\"", answer_interrupted},
      {ok_head + "Transfer-Encoding: chunked\r\n\r\nc\r\n" + ok_receipt, answer_interrupted},
      // A refusal is told at once: the announced body never comes.
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\n",
       "打印机拒绝接收文件（HTTP 500），请在设备上核对"},
      {with_length("HTTP/1.1 404 Not Found", ok_receipt),
       "打印机拒绝接收文件（HTTP 404），请在设备上核对"},
  };
  // Each case runs with full buffers and with one byte per read: where the reads split must not
  // change the outcome.
  for (const auto& c : cases)
    for (const std::size_t piece : {BufferedSource::capacity, std::size_t(1)})
      EXPECT_EQ(judged(c.bytes, piece), c.outcome) << c.bytes.substr(0, 120) << " piece " << piece;
}

TEST(UploadReader, TheJudgedCodeMustBeTheInteger200) {
  struct Case {
    std::string body, outcome;
  };
  // Notation doesn't matter: 200.0 and 2e2 both count as 200. The largest integer accepted as a
  // code is 9007199254740991, which is 2^53 - 1; from 2^53 on it is out of range. Integers other
  // than 200 are refused with the code in the text, -1.0 being shown as -1. A body without a code,
  // be it an array or a bare number, counts as missing.
  const Case cases[] = {
      {receipt("200.0"), "ok " + receipt("200.0")},
      {receipt("2e2"), "ok " + receipt("2e2")},
      {receipt("200.5"), unconfirmed("非整数")},
      {receipt("\"200\""), unconfirmed("字符串")},
      {"[]", unconfirmed("缺失")},
      {"{}", unconfirmed("缺失")},
      {"200", unconfirmed("缺失")},
      {receipt("null"), unconfirmed("空值")},
      {receipt("true"), unconfirmed("布尔值")},
      {receipt("[200]"), unconfirmed("数组")},
      {receipt("{}"), unconfirmed("对象")},
      {receipt("1e300"), unconfirmed("超出范围")},
      // Past what a double holds: not finite, yet a number.
      {receipt("1e400"), unconfirmed("超出范围")},
      {receipt("-1e400"), unconfirmed("超出范围")},
      {R"({"code":200,"size":1e400})", "ok " + std::string(R"({"code":200,"size":1e400})")},
      // Strings are left as they are; a number that only rounds to zero is zero.
      {R"({"note":"1e400 \" 1e400","code":1e-400})",
       "打印机拒绝接收文件（HTTP 200，设备错误码 0），请在设备上核对"},
      {R"({"code":1e400,)", answer_invalid},
      {receipt("9007199254740992"), unconfirmed("超出范围")},
      {receipt("-9007199254740992"), unconfirmed("超出范围")},
      {receipt("9007199254740991"),
       "打印机拒绝接收文件（HTTP 200，设备错误码 9007199254740991），请在设备上核对"},
      {receipt("-1"), "打印机拒绝接收文件（HTTP 200，设备错误码 -1），请在设备上核对"},
      {receipt("-1.0"), "打印机拒绝接收文件（HTTP 200，设备错误码 -1），请在设备上核对"},
      {"not json", answer_invalid},
      {"", answer_invalid},
  };
  // One read size is enough here, since these cases vary the body and not the framing.
  for (const auto& c : cases)
    EXPECT_EQ(judged(with_length("HTTP/1.1 200 OK", c.body), BufferedSource::capacity), c.outcome)
        << c.body;
}

TEST(UploadReader, RangeAnswersComeBackAndRefusalsStopTheWriter) {
  struct Case {
    std::string bytes;
    std::uint16_t status;
    std::string body;
    bool accepted;
  };
  // A range is accepted only when the status is 200 and error_code is a number equal to zero. A
  // zero in quotes, a code member instead or a bare 0 counts as a refusal, and so does status 204.
  const Case cases[] = {
      {with_length("HTTP/1.1 200 OK", R"({"error_code":0})"), 200, R"({"error_code":0})", true},
      {with_length("HTTP/1.1 200 OK", R"({"error_code":0.0})"), 200, R"({"error_code":0.0})", true},
      {with_length("HTTP/1.1 200 OK", R"({"error_code":"0"})"), 200, R"({"error_code":"0"})",
       false},
      {with_length("HTTP/1.1 200 OK", R"({"error_code":5})"), 200, R"({"error_code":5})", false},
      {with_length("HTTP/1.1 200 OK", R"({"code":0})"), 200, R"({"code":0})", false},
      {with_length("HTTP/1.1 200 OK", "0"), 200, "0", false},
      {with_length("HTTP/1.1 500 Oops", "busy"), 500, "busy", false},
      {"HTTP/1.1 204 No Content\r\n\r\n", 204, "", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n", 200,
       "hello", false},
  };
  for (const auto& c : cases) {
    // Seven bytes per read, so the lines of the head arrive in parts here too.
    auto source = fixture_source(c.bytes, 7);
    // A new writer for each case; one that was already cancelled would carry its refusal into the
    // next.
    CancelWriter refusal;
    const CancelWatcher refused = refusal.watcher();
    const auto answer = read_response(source, Mode::per_range, &refusal);
    ASSERT_TRUE(answer.has_value()) << c.bytes << ": " << answer.error().text;
    EXPECT_EQ(answer->status, c.status) << c.bytes;
    EXPECT_EQ(answer->body, c.body) << c.bytes;
    EXPECT_EQ(range_accepted(*answer), c.accepted) << c.bytes;
    // The signal must agree with range_accepted in both directions: sent for each refusal, and not
    // sent for an accepted range.
    EXPECT_EQ(refused.cancelled(), !c.accepted) << c.bytes;
  }
}

TEST(UploadReader, ARefusedRangeStopsTheWriterBeforeItsBodyIsReadAndAnswersFollowOneAnother) {
  const std::string refusal_answer = with_length("HTTP/1.1 503 Busy", "later");
  const std::string acceptance = with_length("HTTP/1.1 200 OK", R"({"error_code":0})");
  // Both answers follow one another on one stream, so the first must be read exactly to the end of
  // its body for the second to be understood.
  const std::string bytes = acceptance + refusal_answer;
  std::size_t at = 0;
  CancelWriter refusal;
  const CancelWatcher refused = refusal.watcher();
  bool stopped_before_body = false;
  // One answer's head per read, then its body: the stop must already be out.
  BufferedSource source([&](std::span<char> buffer) -> Result<std::size_t> {
    // "later" is 5 bytes long, so this is the read that would fetch the refused answer's body. The
    // flag stays false if that read is never made.
    if (at == bytes.size() - 5) stopped_before_body = refused.cancelled();
    // The search starts at the current position. After the first head it finds the end of the
    // second head, so the first body and the second head can arrive in one read.
    const std::size_t next = bytes.find("\r\n\r\n", at);
    const std::size_t end = next == std::string::npos ? bytes.size() : next + 4;
    const std::size_t count = std::min(buffer.size(), end - at);
    std::copy_n(bytes.data() + at, count, buffer.data());
    at += count;
    return count;
  });
  const auto first = read_response(source, Mode::per_range, &refusal);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(range_accepted(*first));
  EXPECT_FALSE(refused.cancelled());
  // The same source is used again because it may already hold bytes of the second answer in its
  // buffer.
  const auto second = read_response(source, Mode::per_range, &refusal);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->status, 503);
  EXPECT_EQ(second->body, "later");
  EXPECT_TRUE(stopped_before_body);
}

TEST(UploadReader, AFailingSourceIsAnInterruptedAnswer) {
  // The callback's own text, "reset", doesn't reach the caller: a failed read is reported just
  // like a stream that ends too early.
  BufferedSource source([](std::span<char>) -> Result<std::size_t> { return fail("reset"); });
  const auto answer = read_response(source, Mode::judged);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, answer_interrupted);
}

}  // namespace
}  // namespace corvane::printer_lan_upload
