#include "corvane/auth/login_record.hpp"

namespace corvane::auth {

nlohmann::ordered_json LoginRecord::to_json() const {
  return {{"accessToken", access_token}, {"userId", user_id}, {"userUuid", user_uuid},
          {"nickname", nickname},        {"phone", phone},    {"group", group}};
}

}  // namespace corvane::auth
