#pragma once
// Helpers for the params record tables: read a record from a params text
// ("absent" for no params at all) the way the method table does, and write
// one back as compact text.
#include <rpc/method.hpp>

#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace rpc_test {

inline std::optional<json::Value> params_of(std::string_view text) {
  if (text == "absent") return std::nullopt;
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text << ": " << value.error().text;
  return value ? std::optional<json::Value>(std::move(*value)) : std::nullopt;
}

// The refusal text, or "accepted".
template <class R>
std::string refusal(std::string_view params) {
  auto r = rpc::read_params<R>(params_of(params));
  if (r) return "accepted";
  EXPECT_EQ(r.error().code, rpc::kInvalidParams);
  EXPECT_FALSE(r.error().data);
  return r.error().message;
}

// One refused params text of one record.
struct Refused {
  std::string (*read)(std::string_view);
  std::string_view params;
  std::string_view message;
};

inline void expect_refusals(std::initializer_list<Refused> cases) {
  for (const Refused& c : cases) EXPECT_EQ(c.read(c.params), c.message) << c.params;
}

template <class R>
void expect_reads(std::string_view params, const R& expected) {
  auto r = rpc::read_params<R>(params_of(params));
  ASSERT_TRUE(r) << params << ": " << r.error().message;
  EXPECT_TRUE(*r == expected) << params;
}

template <class R>
std::string written(const R& record) {
  return json::to_string(rpc::to_value(record));
}

// Written, then read back: the same record.
template <class R>
void expect_round_trip(const R& record) {
  const std::string text = written(record);
  auto back = rpc::read_params<R>(params_of(text));
  ASSERT_TRUE(back) << text << ": " << back.error().message;
  EXPECT_TRUE(*back == record) << text;
}

}  // namespace rpc_test
