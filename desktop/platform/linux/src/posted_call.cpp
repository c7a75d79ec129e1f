#include "posted_call.hpp"

#include <charconv>

namespace corvane::platform::linux_desktop {
namespace {

// The form the page's bridge script writes for arguments,
// {"id":<id>,"cmd":"<name>","args":<value>}, read without the general
// parser for everything but the arguments. Anything else (an escape in the
// name, a byte body, another order) is left to the general parser.
std::optional<PostedCall> read_written_form(std::string_view call) {
  constexpr std::string_view id_head = "{\"id\":";
  constexpr std::string_view command_head = ",\"cmd\":\"";
  constexpr std::string_view args_head = "\",\"args\":";
  if (!call.starts_with(id_head) || !call.ends_with('}')) return std::nullopt;
  std::size_t at = id_head.size();
  // JSON writes no leading zero; a zero or a sign is left to the parser.
  if (at >= call.size() || call[at] < '1' || call[at] > '9') return std::nullopt;
  long long id = 0;
  const auto [id_end, error] = std::from_chars(call.data() + at, call.data() + call.size(), id);
  if (error != std::errc()) return std::nullopt;
  at = std::size_t(id_end - call.data());
  if (call.substr(at, command_head.size()) != command_head) return std::nullopt;
  at += command_head.size();
  const std::size_t close = call.find('"', at);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = call.substr(at, close - at);
  for (const char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  if (call.substr(close, args_head.size()) != args_head) return std::nullopt;
  at = close + args_head.size();
  const std::string_view args_text = call.substr(at, call.size() - 1 - at);
  nlohmann::json args = args_text == "{}" ? nlohmann::json::object()
                                          : nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded()) return std::nullopt;
  return PostedCall{{}, id, std::string(name), std::move(args), std::nullopt};
}

std::optional<PostedCall> read_any_form(std::string_view call) {
  auto message = nlohmann::json::parse(call, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  const auto command = message.find("cmd");
  if (id == message.end() || !id->is_number_integer() || command == message.end() ||
      !command->is_string())
    return std::nullopt;
  PostedCall posted{{}, id->get<long long>(), std::move(command->get_ref<std::string&>()),
                    nullptr, std::nullopt};
  if (const auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_string())
    posted.bytes = std::move(bytes->get_ref<std::string&>());
  else if (const auto args = message.find("args"); args != message.end())
    posted.args = std::move(*args);
  return posted;
}

}  // namespace

std::optional<PostedCall> read_posted_call(std::string_view text, std::size_t key_size) {
  if (text.size() < key_size) return std::nullopt;
  const std::string_view call = text.substr(key_size);
  auto posted = read_written_form(call);
  if (!posted) posted = read_any_form(call);
  if (posted) posted->key = std::string(text.substr(0, key_size));
  return posted;
}

}  // namespace corvane::platform::linux_desktop
