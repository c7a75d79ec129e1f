#pragma once
// A call as the bridge's script world posts it to the shell: the invoke key
// (of the bridge's key length), then the page's call as the page wrote it,
// JSON text with the call's id, its command and its arguments or byte body.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform::linux_desktop {

struct PostedCall {
  std::string key;
  long long id = 0;
  std::string command;
  nlohmann::json args;               // null when the page sent none
  std::optional<std::string> bytes;  // a byte body in base64, sent instead of arguments
};

// Nothing when the text is no call: too short for the key, not a JSON
// object after it, or without an integer id and a text command.
std::optional<PostedCall> read_posted_call(std::string_view text, std::size_t key_size);

}  // namespace corvane::platform::linux_desktop
