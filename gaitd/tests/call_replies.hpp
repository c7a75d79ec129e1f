#pragma once
// The results of accepted and refused calls, as the wire writes them.
#include <json/value.hpp>
#include <json/writer.hpp>

#include <string>
#include <string_view>

namespace gaitd::test {

inline constexpr const char* kAccepted = R"({"accepted":true})";

// {"accepted":false,"reason":…}
inline std::string refused(std::string_view reason) {
  return json::to_string(json::Object{{"accepted", false}, {"reason", std::string(reason)}});
}
// {"accepted":true,"reason":…}
inline std::string accepted_because(std::string_view reason) {
  return json::to_string(json::Object{{"accepted", true}, {"reason", std::string(reason)}});
}

}  // namespace gaitd::test
