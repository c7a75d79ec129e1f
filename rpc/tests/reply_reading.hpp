#pragma once
// Reads a record the way the clients read a reply's result: the text parsed
// into a generic value first (members then come in name order), then read.
#include <json/reader.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace rpc_test {

// The refusal text, or "accepted".
template <class T>
std::string reply_refusal(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  if (!value) return "unparsable";
  auto record = json::read_value<T>(*value);
  return record ? "accepted" : record.error().text;
}

template <class T>
T reply_record(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  auto record = json::read_value<T>(value ? *value : json::Value());
  EXPECT_TRUE(record) << text << ": " << (record ? "" : record.error().text);
  return record ? std::move(*record) : T{};
}

}  // namespace rpc_test
