#pragma once
// One raw object written by a test's member writers and read back with the
// raw stream's reader, so that tests look at what a client would decode.
#include <gaitd/telemetry/raw_codec.hpp>
#include <testing/raw_decoder.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace gaitd::test {

template <class Members>
testing::RawValue raw_record(Members&& members) {
  std::string bytes;
  const auto written = raw_codec::write_object(bytes, std::forward<Members>(members));
  EXPECT_TRUE(written.has_value()) << written.error().text;
  auto value = testing::decode_value(bytes);
  EXPECT_TRUE(value.has_value()) << value.error().text;
  return value ? std::move(*value) : testing::RawValue{};
}

// The members of an object in wire order.
inline const testing::RawValue::Object& members(const testing::RawValue& value) {
  return std::get<testing::RawValue::Object>(value.data);
}

}  // namespace gaitd::test
