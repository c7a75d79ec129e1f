#pragma once
// The signed-in account as handed to the page, once. It carries the token
// service's access token: it is written to no file, log or state.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::auth {

struct LoginRecord {
  std::string access_token;
  std::int64_t user_id = -1;  // -1 when the token service gave none that fits
  std::string user_uuid;
  std::string nickname;
  std::string phone;
  std::string group;

  // {accessToken, userId, userUuid, nickname, phone, group}, in this order.
  nlohmann::ordered_json to_json() const;
};

}  // namespace corvane::auth
