#pragma once
// A loopback relay's answer to the computer's hello: the acknowledgement
// that confirms the computer the hello names, for the account "acct" and the
// device "dev" that the tests connect with.

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::testing {

inline std::string hello_ack_for(const nlohmann::json& hello) {
  return nlohmann::json{{"v", 1},
                        {"kind", "hello_ack"},
                        {"computerId", hello.value("computerId", "")},
                        {"accountId", "acct"},
                        {"deviceId", "dev"}}
      .dump();
}

}  // namespace corvane::testing
