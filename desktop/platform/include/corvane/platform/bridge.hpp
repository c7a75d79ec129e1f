#pragma once
// The command bridge between a page and the shell: a call names a command,
// carries the invoke key and its JSON arguments, and comes from a window. The
// bridge checks the key, asks the permission check, checks the arguments
// against the command's declaration and only then runs the handler.
//
// Texts the page sees from the bridge itself: "Command <name> not found",
// "invalid args `<key>` for command `<name>`: <reason>" and whatever the
// permission check refuses with. A handler's failure reaches the page as
// written.
//
// Threads: `call` runs on the UI thread; a handler may keep its `Reply` and
// finish it later from any thread (once).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::platform {

// JSON (members in the order written: the page may rely on it), or raw
// bytes that the page receives as an ArrayBuffer.
using Answer = std::variant<nlohmann::ordered_json, std::vector<std::uint8_t>>;

class Reply {
 public:
  using Finish = std::function<void(Result<Answer>)>;
  explicit Reply(Finish finish);
  void resolve(Answer answer) const;
  void reject(std::string text) const;
  void finish(Result<Answer> outcome) const;

 private:
  std::shared_ptr<Finish> finish_;
};

struct Invocation {
  std::string command;
  const nlohmann::json& args;  // an object
  std::shared_ptr<WebView> window;
};

// The calling window as the UI thread reads it, for a handler that checks
// its page later on another thread: its label and its current address (a
// failure when it has none or there is no window).
struct CallerPage {
  std::string label;
  Result<std::string> url;
};
CallerPage caller_page(const Invocation& call);

enum class ArgKind { string, boolean, number, unsigned_number, object, array, any };

struct ArgSpec {
  std::string name;
  ArgKind kind;
  bool required = true;
  // For an object: its members, refused as the framework refuses a record's
  // fields ("missing field `<name>`", the same type texts).
  std::vector<ArgSpec> members{};
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  std::function<void(const Invocation&, Reply)> handler;
};

struct Call {
  std::string command;
  std::string invoke_key;
  nlohmann::json args;  // an object; anything else counts as no arguments
  std::shared_ptr<WebView> window;
  // A raw byte body sent instead of arguments; no command reads one, so
  // its first argument is refused with the bytes-payload text.
  std::optional<std::vector<std::uint8_t>> bytes{};
};

// What the page's bridge script is told: the system name the front end
// expects, and the bridge's own command for channel data (which page
// permissions must never refuse).
inline constexpr std::string_view page_os_name = "windows";
inline constexpr std::string_view channel_data_command = "__corvane_channel_data";

class Bridge {
 public:
  // Refusal text, or nothing to let the call pass.
  using Permission = std::function<std::optional<std::string>(const Call&)>;

  Bridge(std::string invoke_key, Permission permission);

  // Registering a name twice replaces nothing: it is refused.
  Result<void> add(Command command);
  void call(const Call& call, Reply reply) const;
  const std::string& invoke_key() const { return invoke_key_; }

 private:
  std::string invoke_key_;
  Permission permission_;
  std::map<std::string, Command, std::less<>> commands_;
};

// The argument check alone: the bridge's text for the first argument of
// `command` that is missing or of the wrong kind, or for its first argument
// at all when the call carried a byte body.
std::optional<std::string> check_args(const Command& command, const nlohmann::json& args,
                                      bool bytes_payload = false);

// The reason the bridge gives for a value of the wrong kind, for handlers
// that check deeper than the declaration: "invalid type: integer `1`,
// expected a boolean".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace corvane::platform
