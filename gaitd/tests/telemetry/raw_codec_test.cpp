/*
 * Pins the raw telemetry encoding byte by byte: one tag byte, then a little-endian 64-bit number,
 * or a little-endian 32-bit count with the contents behind it. JSON trees go in through
 * encode_value, typed callbacks through write_value and write_object, and both must arrive at the
 * same layout. Writers append to a string the caller owns, and failures come back as a result with
 * an error text. Most expectations are hex text compared with hex(); two tests read the bytes back
 * with the test decoder instead.
 */
#include <gaitd/telemetry/raw_codec.hpp>

#include <testing/raw_decoder.hpp>

#include "hex.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace gaitd::raw_codec {
namespace {

using gaitd::test::hex;

// Starts from an empty string, so the bytes returned belong to this one value. EXPECT is used
// because ASSERT needs a function returning void; the error text is evaluated only when the check
// fails.
std::string encoded(const json::Value& value) {
  std::string out;
  auto written = encode_value(out, value);
  EXPECT_TRUE(written.has_value()) << written.error().text;
  return out;
}

struct TreeCase {
  const char* what;
  json::Value value;
  // Written exactly as hex() prints: lower-case pairs with single spaces between them.
  const char* bytes;
};

TEST(RawCodecTest, EncodesEachKindOfJsonValue) {
  // In a tree the sign picks the integer tag: 7 gets 04 and -1 gets 03, while 2.0 stays a float
  // under 05. Text lengths count bytes, not characters: the two-character UTF-8 text takes three
  // bytes and so has length 3.
  const TreeCase cases[] = {
      {"null", nullptr, "00"},
      {"false", false, "01"},
      {"true", true, "02"},
      {"zero", 0, "04 00 00 00 00 00 00 00 00"},
      {"seven is unsigned in a tree", 7, "04 07 00 00 00 00 00 00 00"},
      {"minus one", -1, "03 ff ff ff ff ff ff ff ff"},
      {"largest u64", std::numeric_limits<std::uint64_t>::max(), "04 ff ff ff ff ff ff ff ff"},
      {"smallest i64", std::numeric_limits<std::int64_t>::min(), "03 00 00 00 00 00 00 00 80"},
      {"integral float", 2.0, "05 00 00 00 00 00 00 00 40"},
      {"minus zero keeps its sign", -0.0, "05 00 00 00 00 00 00 00 80"},
      {"NaN is null as in JSON text", std::nan(""), "00"},
      {"infinity is null", -std::numeric_limits<double>::infinity(), "00"},
      {"empty text", "", "06 00 00 00 00"},
      {"text in UTF-8", "h\xc3\xa9", "06 03 00 00 00 68 c3 a9"},
      {"empty array", json::Array{}, "07 00 00 00 00"},
      {"empty object", json::Object{}, "08 00 00 00 00"},
      {"array in order", json::Array{true, nullptr}, "07 02 00 00 00 02 00"},
      {"object member", json::Object{{"k", false}}, "08 01 00 00 00 01 00 00 00 6b 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(encoded(c.value)), c.bytes) << c.what;
}

TEST(RawCodecTest, TreeMembersComeInKeyOrder) {
  // Inserted as b, a, aa and expected as a, aa, b, so a key comes before a longer one it begins.
  // The decoder keeps wire order, which makes keys() show what was really written.
  const json::Value tree = json::Object::from_unsorted({{"b", 1}, {"a", 2}, {"aa", 3}});
  auto decoded = ::testing::decode_value(encoded(tree));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(decoded->keys(), (std::vector<std::string>{"a", "aa", "b"}));
}

TEST(RawCodecTest, TreesReadBackAsTheSameTree) {
  // NaN has no place among these trees: it is encoded as null and would not compare equal after
  // the round trip.
  const json::Value trees[] = {
      json::Object{{"joints", json::Array{0.25, -1.5, 1e-300}},
                   {"ids", json::Array{20, 21, 200}},
                   {"nested", json::Object{{"deeper", json::Array{json::Object{}, json::Array{}}}}},
                   {"offset", -42},
                   {"label", "walk \xe2\x86\x92 stand"}},
      json::Array{nullptr, false, true, std::numeric_limits<std::uint64_t>::max()},
      "just a text",
  };
  for (const auto& tree : trees) {
    auto decoded = ::testing::decode_value(encoded(tree));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(::testing::to_json(*decoded), tree);
  }
}

TEST(RawCodecTest, TypedObjectIsWrittenInCallOrder) {
  std::string out;
  auto written = write_object(out, [](ObjectWriter& o) {
    o.member("hz").f64(50.0);
    // The unsigned writer gives tag 04, as the tree does for a non-negative 3. With signed_int the
    // tag would be 03 and the comparison with the tree below would fail.
    o.member("missed").unsigned_int(std::uint64_t{3});
  });
  ASSERT_TRUE(written.has_value()) << written.error().text;
  EXPECT_EQ(hex(out),
            "08 02 00 00 00 02 00 00 00 68 7a 05 00 00 00 00 00 00 49 40 06 00 00 00 6d 69 73 73 "
            "65 64 04 03 00 00 00 00 00 00 00");
  // Five bytes of tag and count, 4 + 2 + 9 for "hz" and 4 + 6 + 9 for "missed": 5 + 15 + 19 = 39.
  EXPECT_EQ(out.size(), 39u);
  // The same members as a tree, whose key order happens to match, give the same bytes.
  EXPECT_EQ(out, encoded(json::Object{{"hz", 50.0}, {"missed", 3}}));
}

struct TypedCase {
  const char* what;
  // A std::function lets lambdas with different captures, or none, share one table.
  std::function<void(ValueWriter&)> write;
  const char* bytes;
};

// Here the method called decides the tag, not the value: signed_int(7) gives 03 where a tree
// holding 7 gives 04. Likewise f64 keeps NaN and infinity as float bits, which a tree turns into
// null.
TEST(RawCodecTest, TypedWritersGiveTheWireFormOfTheirKind) {
  // The lambdas below capture these locals by reference, so they must live until the loop at the
  // end has run.
  const std::vector<std::string> labels{"a", ""};
  const std::vector<std::uint8_t> ids{20, 200};
  // Given with 200 first; the map orders by number, so key "1" is expected ahead of "200".
  const std::map<std::uint8_t, std::uint64_t> counts{{200, 2}, {1, 5}};
  const std::optional<int> no_block;
  const std::optional<int> block = 9;
  // Receives the object writer and the value inside the optional, so it has nothing to work on
  // when the block is absent.
  const auto block_members = [](ObjectWriter& o, int v) { o.member("v").signed_int(v); };
  const TypedCase cases[] = {
      {"bool", [](ValueWriter& v) { v.boolean(true); }, "02"},
      {"u8 zero-extended", [](ValueWriter& v) { v.unsigned_int(std::uint8_t{0xff}); },
       "04 ff 00 00 00 00 00 00 00"},
      {"u16", [](ValueWriter& v) { v.unsigned_int(std::uint16_t{0x1234}); },
       "04 34 12 00 00 00 00 00 00"},
      {"u32", [](ValueWriter& v) { v.unsigned_int(std::uint32_t{0xffffffff}); },
       "04 ff ff ff ff 00 00 00 00"},
      {"i32 is signed even when not negative", [](ValueWriter& v) { v.signed_int(7); },
       "03 07 00 00 00 00 00 00 00"},
      {"i32 sign-extended", [](ValueWriter& v) { v.signed_int(std::int32_t{-2}); },
       "03 fe ff ff ff ff ff ff ff"},
      {"f64 NaN keeps its bits",
       [](ValueWriter& v) { v.f64(std::bit_cast<double>(std::uint64_t{0x7ff8000000000001})); },
       "05 01 00 00 00 00 00 f8 7f"},
      {"f64 infinity", [](ValueWriter& v) { v.f64(std::numeric_limits<double>::infinity()); },
       "05 00 00 00 00 00 00 f0 7f"},
      {"text", [](ValueWriter& v) { v.text("ok"); }, "06 02 00 00 00 6f 6b"},
      {"optional text", [](ValueWriter& v) { v.optional_text("x"); }, "06 01 00 00 00 78"},
      {"absent text", [](ValueWriter& v) { v.optional_text(std::nullopt); }, "00"},
      {"optional f64", [](ValueWriter& v) { v.optional_f64(0.5); }, "05 00 00 00 00 00 00 e0 3f"},
      {"absent f64", [](ValueWriter& v) { v.optional_f64(std::nullopt); }, "00"},
      {"optional u16",
       [](ValueWriter& v) { v.optional_unsigned(std::optional<std::uint16_t>{600}); },
       "04 58 02 00 00 00 00 00 00"},
      {"absent u64", [](ValueWriter& v) { v.optional_unsigned(std::optional<std::uint64_t>{}); },
       "00"},
      {"vec3 x y z",
       [](ValueWriter& v) {
         // Five header bytes and three tagged floats of nine bytes make 32.
         v.vec3({1.0, 0.0, -2.0});
       },
       "07 03 00 00 00 05 00 00 00 00 00 00 f0 3f 05 00 00 00 00 00 00 00 00 05 00 00 00 00 "
       "00 00 00 c0"},
      {"quat w x y z",
       [](ValueWriter& v) {
         v.quat({1.0, 0.0, 0.0, 0.0});
       },
       "07 04 00 00 00 05 00 00 00 00 00 00 f0 3f 05 00 00 00 00 00 00 00 00 05 00 00 00 00 "
       "00 00 00 00 05 00 00 00 00 00 00 00 00"},
      {"pose",
       [](ValueWriter& v) {
         // An object whose members are "pos" and "quat", in that order: 5 + (4 + 3 + 32) + (4 + 4
         // + 41) = 93 bytes.
         v.pose({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0, 0.0});
       },
       "08 02 00 00 00 03 00 00 00 70 6f 73 07 03 00 00 00 05 00 00 00 00 00 00 00 00 05 00 "
       "00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 04 00 00 00 71 75 61 74 07 04 00 00 "
       "00 05 00 00 00 00 00 00 f0 3f 05 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 "
       "05 00 00 00 00 00 00 00 00"},
      {"f64 list", [](ValueWriter& v) { v.f64_list(std::vector<double>{0.5}); },
       "07 01 00 00 00 05 00 00 00 00 00 00 e0 3f"},
      {"empty f64 list", [](ValueWriter& v) { v.f64_list({}); }, "07 00 00 00 00"},
      {"text list", [&](ValueWriter& v) { v.text_list(labels); },
       "07 02 00 00 00 06 01 00 00 00 61 06 00 00 00 00"},
      {"byte list", [&](ValueWriter& v) { v.byte_list(ids); },
       "07 02 00 00 00 04 14 00 00 00 00 00 00 00 04 c8 00 00 00 00 00 00 00"},
      {"per-ID counters by ascending ID, keys without tag",
       [&](ValueWriter& v) { v.id_counts(counts); },
       "08 02 00 00 00 01 00 00 00 31 04 05 00 00 00 00 00 00 00 03 00 00 00 32 30 30 04 02 00 "
       "00 00 00 00 00 00"},
      {"object keyed by device IDs",
       [](ValueWriter& v) {
         v.object([](ObjectWriter& o) {
           // Integer keys become decimal text, so ID 1 is the character 31 and not the byte 01.
           // The call to null() supplies the value that belongs to the key.
           o.member(std::uint8_t{1}).null();
           o.member(-5).null();
         });
       },
       "08 02 00 00 00 01 00 00 00 31 00 02 00 00 00 2d 35 00"},
      {"absent block is null", [&](ValueWriter& v) { v.optional_object(no_block, block_members); },
       "00"},
      {"present block", [&](ValueWriter& v) { v.optional_object(block, block_members); },
       "08 01 00 00 00 01 00 00 00 76 03 09 00 00 00 00 00 00 00"},
      {"array of elements",
       [](ValueWriter& v) {
         // The element count is not passed in; it comes from the two element() calls.
         v.array([](ArrayWriter& a) {
           a.element().boolean(false);
           a.element().null();
         });
       },
       "07 02 00 00 00 01 00"},
      {"JSON tree inside",
       [](ValueWriter& v) {
         // NaN inside an embedded tree follows the tree rule and becomes null, unlike NaN given to
         // f64 above.
         v.json(json::Object{{"n", std::nan("")}});
       },
       "08 01 00 00 00 01 00 00 00 6e 00"},
  };
  for (const auto& c : cases) {
    std::string out;
    auto written = write_value(out, c.write);
    ASSERT_TRUE(written.has_value()) << c.what << ": " << written.error().text;
    EXPECT_EQ(hex(out), c.bytes) << c.what;
  }
}

// An absent block still has its key and a one-byte null, so the count is 1. A member that is not
// begun adds neither key nor count.
TEST(RawCodecTest, AbsentBlockStaysCountedWhileOmittedMemberDoesNot) {
  const std::optional<double> none;
  std::string out;
  auto written = write_object(out, [&](ObjectWriter& o) {
    o.member("kept").optional_object(none, [](ObjectWriter&, double) {});
    // The condition encloses the whole member call: a key written without a value would make a
    // reader take the following bytes for that value.
    if (none) o.member("omitted").f64(*none);
  });
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(hex(out), "08 01 00 00 00 04 00 00 00 6b 65 70 74 00");
}

TEST(RawCodecTest, KeysAreBareTextBodies) {
  // A key is a 32-bit length and its bytes, without the text tag 06. Both extreme integers need 20
  // characters, hence length 14 in hex: the largest u64 has 20 digits, the smallest i64 a minus
  // sign and 19 digits.
  const std::pair<std::function<void(std::string&)>, const char*> cases[] = {
      {[](std::string& out) { ASSERT_TRUE(write_key(out, "ab").has_value()); },
       "02 00 00 00 61 62"},
      {[](std::string& out) { write_key(out, std::uint8_t{1}); }, "01 00 00 00 31"},
      {[](std::string& out) { write_key(out, std::uint8_t{200}); }, "03 00 00 00 32 30 30"},
      {[](std::string& out) { write_key(out, -12); }, "03 00 00 00 2d 31 32"},
      {[](std::string& out) { write_key(out, std::numeric_limits<std::uint64_t>::max()); },
       "14 00 00 00 31 38 34 34 36 37 34 34 30 37 33 37 30 39 35 35 31 36 31 35"},
      {[](std::string& out) { write_key(out, std::numeric_limits<std::int64_t>::min()); },
       "14 00 00 00 2d 39 32 32 33 33 37 32 30 33 36 38 35 34 37 37 35 38 30 38"},
      {[](std::string& out) { ASSERT_TRUE(write_str(out, "").has_value()); }, "00 00 00 00"},
      // A default view has no address at all.
      {[](std::string& out) { ASSERT_TRUE(write_str(out, std::string_view{}).has_value()); },
       "00 00 00 00"},
  };
  for (const auto& [write, bytes] : cases) {
    std::string out;
    // An ASSERT that fails inside a row leaves that lambda only, so the bytes are still compared.
    write(out);
    EXPECT_EQ(hex(out), bytes);
  }
}

// A text one byte over the u32 length, without spending the memory: the
// pages are reserved, never touched, since the length is refused first.
class OverlongText : public ::testing::Test {
 protected:
  // This is 4294967296, which needs a 64-bit size_t.
  static constexpr std::size_t kSize = kMaxCount + 1;
  void SetUp() override {
    pages_ = mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Skipping in SetUp keeps the test body from running, so text() is not called on a failed
    // mapping.
    if (pages_ == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB text";
  }
  void TearDown() override {
    // Also reached after a skip, when there is nothing to unmap.
    if (pages_ != MAP_FAILED) munmap(pages_, kSize);
  }
  // The length is given explicitly, so building the view reads none of the pages. It is valid
  // until TearDown.
  std::string_view text() const { return {static_cast<const char*>(pages_), kSize}; }

  // mmap reports failure with MAP_FAILED rather than null, so that value also stands for "not
  // mapped yet".
  void* pages_ = MAP_FAILED;
};

TEST_F(OverlongText, IsRefusedAndNothingOfItAppended) {
  // Existing content makes it visible that a refusal neither appends a partial length nor clears
  // what was there.
  std::string out = "x";
  auto written = write_str(out, text());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text, "string too long");
  EXPECT_EQ(write_key(out, text()).error().text, "string too long");
  EXPECT_EQ(out, "x");
}

TEST_F(OverlongText, StopsTheWholeRecordAtTheFirstFailure) {
  std::string out;
  auto written = write_object(out, [&](ObjectWriter& o) {
    o.member("on").boolean(true);
    // The callback has no way to notice this failure and runs on; the writer has to remember the
    // first error and drop the later calls, even the valid "later" member.
    o.member(text()).boolean(true);
    o.member("after").text(text());
    o.member("later").f64(1.0);
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text, "string too long");
  // The member before the failure, and neither the failed key nor anything
  // after it; the count stays unpatched since the record is dropped.
  EXPECT_EQ(hex(out), "08 00 00 00 00 02 00 00 00 6f 6e 02");

  // A lone value that fails must not leave its tag behind either.
  std::string value_out;
  EXPECT_EQ(write_value(value_out, [&](ValueWriter& v) { v.text(text()); }).error().text,
            "string too long");
  EXPECT_TRUE(value_out.empty());
}

}  // namespace
}  // namespace gaitd::raw_codec
