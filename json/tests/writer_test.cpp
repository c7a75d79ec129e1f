/*
 * Compares the writer's output with exact expected text, for the compact form of single values and
 * objects and for the indented form.
 */
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Write, CompactFormOfEveryKind) {
  struct Case {
    json::Value value;
    const char* text;
  };
  const Case cases[] = {
      {json::Value(), "null"},
      {json::Value(true), "true"},
      {json::Value(7), "7"},
      {json::Value(-7), "-7"},
      {json::Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {json::Value(50.0), "50.0"},
      {json::Value(0.1), "0.1"},
      {json::Value(1e-7), "1e-7"},
      {json::Value(-0.0), "-0.0"},
      {json::Value(std::nan("")), "null"},
      {json::Value(std::numeric_limits<double>::infinity()), "null"},
      {json::Value("a\"b\\c\n\x01\x1f\x7f走"), "\"a\\\"b\\\\c\\n\\u0001\\u001f\x7f走\""},
      {json::Value(json::Array{}), "[]"},
      {json::Value(json::Object{}), "{}"},
      {json::Value(json::Array{1, "x", nullptr, json::Array{2.5}}), R"([1,"x",null,[2.5]])"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_string(c.value), c.text);
}

TEST(Write, GenericObjectsComeOutInNameOrder) {
  json::Object result;
  // The insertion order differs from the expected order, so the text depends on the names alone.
  result.insert_or_assign("accepted", true);
  result.insert_or_assign("schema", "zorl.telemetry.v1");
  result.insert_or_assign("framing", "u32le");
  result.insert_or_assign("api_version", 40);
  EXPECT_EQ(json::to_string(json::Value(result)),
            R"({"accepted":true,"api_version":40,"framing":"u32le","schema":"zorl.telemetry.v1"})");
}

TEST(Write, PrettyFormIndentsTwoSpaces) {
  // Empty containers stay on one line as [] and {}, while the filled array puts one element on
  // each line.
  json::Object inner{{"z", json::Array{1, 2}}, {"e", json::Array{}}, {"o", json::Object{}}};
  json::Object outer{{"b", inner}, {"a", 1.5}};
  EXPECT_EQ(json::to_pretty_string(json::Value(outer)),
            "{\n"
            "  \"a\": 1.5,\n"
            "  \"b\": {\n"
            "    \"e\": [],\n"
            "    \"o\": {},\n"
            "    \"z\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(json::to_pretty_string(json::Value("x")), "\"x\"");
}

}  // namespace
