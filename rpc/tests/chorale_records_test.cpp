/*
 * Checks the chorale and tof records in both directions: JSON text is read into a record or a
 * refusal text, and records are written back to text. One beacon, held both as text and as a
 * record, is shared by the tests so that nested cases can be built from either side. The readers
 * take an object or an array holding the members in declared order. The notification test goes
 * through Request::read first and hands the request to parse_tof_frame. The round trips at the end
 * tie reader and writer together.
 */
#include "params_cases.hpp"

#include <rpc/chorale_records.hpp>

#include <gtest/gtest.h>

namespace {

using namespace rpc;
using rpc_test::expect_reads;
using rpc_test::refusal;
using rpc_test::written;

// Must describe the same values as beacon() below; the read tests compare one against the other.
// The members stand in declared order here, while the writer sorts them by name, so this text is
// input only and not what written() gives back.
const char* kBeacon = R"({"piece":1,"beat":2,"register":3,"id":700,"roster":[[3,700],[9,8]]})";

ChoraleBeacon beacon() {
  return ChoraleBeacon{1, 2, 3, 700, {{3, 700}, {9, 8}}};
}

// Each row pairs a reader with a text and the exact refusal expected. Arrays fail in two ways: too
// few elements name the record and its full count ([1,2,3] gives length 3 of 5), too many only say
// that fewer were expected. Numbers are held to their width, so 256 fails as u8 and 70000 as u16.
// ChoraleParams refuses an unknown member, unlike ChoraleBeacon and ChoraleAdvertise, which pass
// over extras in the next test.
TEST(ChoraleRecordsRead, Refusals) {
  const std::string no_age = std::string(R"({"beacon":)") + kBeacon + R"(,"from":"b"})";
  rpc_test::expect_refusals({
      {refusal<ChoraleHeard>, no_age, "missing field `age_us`"},
      {refusal<ChoraleHeard>, "[]",
       "invalid length 0, expected struct ChoraleHeard with 3 elements"},
      {refusal<ChoraleHeard>, "\"x\"", "invalid type: string \"x\", expected struct ChoraleHeard"},
      {refusal<ChoraleHeard>, "absent", "invalid type: null, expected struct ChoraleHeard"},
      {refusal<ChoraleBeacon>, "[1,2,3]",
       "invalid length 3, expected struct ChoraleBeacon with 5 elements"},
      {refusal<ChoraleBeacon>, "[1,2,3,4,[],5]",
       "invalid length 6, expected fewer elements in array"},
      {refusal<ChoraleBeacon>, R"({"piece":1,"beat":2,"register":3,"id":4,"roster":[[1]]})",
       "invalid length 1, expected a tuple of size 2"},
      {refusal<ChoraleBeacon>, R"({"piece":1,"beat":2,"register":3,"id":4,"roster":[[1,2,3]]})",
       "invalid length 3, expected fewer elements in array"},
      {refusal<ChoraleBeacon>, R"({"piece":1,"beat":2,"register":3,"id":4,"roster":[[1,70000]]})",
       "invalid value: integer `70000`, expected u16"},
      {refusal<ChoraleBeacon>, R"({"piece":256,"beat":2,"register":3,"id":4,"roster":[]})",
       "invalid value: integer `256`, expected u8"},
      {refusal<ChoraleParams>, "{}", "missing field `active`"},
      {refusal<ChoraleParams>, "[]",
       "invalid length 0, expected struct ChoraleParams with 2 elements"},
      {refusal<ChoraleParams>, R"({"active":true,"x":1})",
       "unknown field `x`, expected `active` or `piece`"},
      {refusal<ChoraleParams>, "[true,1,2]", "invalid length 3, expected fewer elements in array"},
      {refusal<ChoraleAdvertise>, "[null,true,1]",
       "invalid length 3, expected fewer elements in array"},
      {refusal<ChoraleAdvertise>, R"({"listening":1})",
       "invalid type: integer `1`, expected a boolean"},
      {refusal<TofFrame>, R"({"status":[256]})", "invalid value: integer `256`, expected u8"},
      {refusal<TofFrame>, "[1,2,3,4,5,[],[],8]",
       "invalid length 8, expected fewer elements in array"},
  });
}

// Fixes what may be left out. An optional member reads the same when missing or null, and an array
// may stop early where the remaining members have defaults: [1,2] gives a TofFrame with seq 1,
// at_us 2, zeros and empty lists. Members of an object may come in any order.
TEST(ChoraleRecordsRead, AcceptedValues) {
  expect_reads(R"({"beacon":null,"listening":true})", ChoraleAdvertise{std::nullopt, true});
  expect_reads("{}", ChoraleAdvertise{std::nullopt, false});
  expect_reads("[]", ChoraleAdvertise{std::nullopt, false});
  expect_reads(R"({"listening":true,"extra":[1]})", ChoraleAdvertise{std::nullopt, true});
  expect_reads(std::string(R"({"beacon":)") + kBeacon + "}", ChoraleAdvertise{beacon(), false});
  expect_reads(R"([1,2,3,700,[[3,700],[9,8]]])", beacon());
  expect_reads(R"({"piece":1,"beat":2,"register":3,"id":700,"roster":[[3,700],[9,8]],"x":0})",
               beacon());
  expect_reads(std::string(R"({"from":"b","age_us":5,"beacon":)") + kBeacon + "}",
               ChoraleHeard{beacon(), "b", 5});
  expect_reads("[true]", ChoraleParams{true, std::nullopt});
  expect_reads(R"({"active":false,"piece":null})", ChoraleParams{false, std::nullopt});
  expect_reads(R"({"active":true,"piece":4})", ChoraleParams{true, 4});
  expect_reads("[]", TofFrame{});
  expect_reads("[1,2]", TofFrame{1, 2, 0, 0, 0, {}, {}});
  expect_reads(R"({"accepted":true,"sensor":"front","rows":8,"cols":8,"hz":15,"extra":0})",
               TofStreamResult{true, "front", std::nullopt, 8, 8, 15});
  expect_reads("{}", TofStreamResult{});
}

TEST(ChoraleRecordsRead, TofFrameFromNotification) {
  struct Case {
    std::string_view line;
    std::optional<TofFrame> frame;
  };
  // Expected from both the object and the array form. It holds the upper limits that still fit,
  // 65535 for a distance and 255 for a status; a status of 256 further down loses the whole frame.
  TofFrame frame{3, 10, 20, 2, 2, {100, 200, 300, 65535}, {0, 5, 255, 0}};
  // Empty params give a default frame, but missing, null or string params give none. The method
  // name has to match exactly, so `tof.frames` and `Tof.frame` give none either.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":{"seq":3,"at_us":10,"t_ns":20,"rows":2,)"
       R"("cols":2,"distance_mm":[100,200,300,65535],"status":[0,5,255,0],"temp":31}})",
       frame},
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":[3,10,20,2,2,[100,200,300,65535],[0,5,255,0]]})",
       frame},
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":{}})", TofFrame{}},
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":{"status":[0,256]}})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":{"distance_mm":[-1]}})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":"x"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tof.frame"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tof.frame","params":null})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tof.frames","params":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"Tof.frame","params":{}})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto request = Request::read(c.line);
    // The envelope has to be readable in each case, so that an empty result can only come from
    // parse_tof_frame and not from a broken line.
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(parse_tof_frame(*request), c.frame) << c.line;
  }
}

// Only empty optionals vanish from the text; zeros, false and empty lists are written. Nested
// records are sorted by name too, as in beat, id, piece, register, roster.
TEST(ChoraleRecordsWrite, AbsentOptionalsLeftOutMembersInNameOrder) {
  struct Case {
    std::string text;
    std::string_view expected;
  };
  const Case cases[] = {
      {written(ChoraleBeacon{}), R"({"beat":0,"id":0,"piece":0,"register":0,"roster":[]})"},
      {written(ChoraleAdvertise{}), R"({"listening":false})"},
      {written(ChoraleAdvertise{beacon(), true}),
       R"({"beacon":{"beat":2,"id":700,"piece":1,"register":3,"roster":[[3,700],[9,8]]},)"
       R"("listening":true})"},
      {written(ChoraleHeard{beacon(), "b", 5}),
       R"({"age_us":5,"beacon":{"beat":2,"id":700,"piece":1,"register":3,)"
       R"("roster":[[3,700],[9,8]]},"from":"b"})"},
      {written(ChoraleParams{true, std::nullopt}), R"({"active":true})"},
      {written(ChoraleParams{false, 2}), R"({"active":false,"piece":2})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ChoraleRecordsWrite, ReadsBackAsTheSameRecord) {
  rpc_test::expect_round_trip(beacon());
  rpc_test::expect_round_trip(ChoraleAdvertise{beacon(), true});
  rpc_test::expect_round_trip(ChoraleAdvertise{});
  // The largest 64-bit unsigned value; it would change on the way if the age passed through a
  // double or a signed integer.
  rpc_test::expect_round_trip(ChoraleHeard{beacon(), "robot-2", 18446744073709551615u});
  rpc_test::expect_round_trip(ChoraleParams{true, 7});
  // Rows and cols of 4 would make 16 entries, yet the lists hold two: reading does not tie the
  // list lengths to the grid size, so a user of the frame can't rely on that.
  rpc_test::expect_round_trip(TofFrame{1, 2, 3, 4, 4, {5, 6}, {7, 8}});
  rpc_test::expect_round_trip(TofStreamResult{false, std::nullopt, "busy", 0, 0, 0});
}

}  // namespace
