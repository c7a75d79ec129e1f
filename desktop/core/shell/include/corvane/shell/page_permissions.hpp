#pragma once
// Which built-in (plugin group) commands a page may call, fixed when the
// program is built: 98 keys "plugin:<group>|<command>", each granted to the
// window "main" on the local content origin only, and the opener group's
// URL scope. Own commands need no grant but pass from local pages only.
//
// Built once with the generated context, read-only afterwards (safe to read
// from any thread).

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"

namespace corvane::shell {

// Where a call comes from: a page the shell serves itself, or another
// address (kept for remote grants' patterns).
struct CallOrigin {
  bool local = false;
  std::string url;
};

struct CommandGrant {
  std::optional<std::string> remote_pattern;  // none: the grant is for local pages
  std::vector<std::string> windows;           // label patterns
  std::vector<std::string> webviews;          // label patterns
};

struct PluginScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

class PagePermissions {
 public:
  // This program's table.
  static PagePermissions granted();

  // The matching grants (never an empty list), or none.
  std::optional<std::vector<CommandGrant>> check(std::string_view command, std::string_view window,
                                                 std::string_view webview, const CallOrigin& origin) const;
  const PluginScope* global_scope(std::string_view group) const;

  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, PluginScope, std::less<>> global_scopes;
  bool own_commands_listed = false;
};

// Local when the address is on the local content origin.
CallOrigin call_origin(const Result<std::string>& url);

// The bridge's refusal rule: "Command <text> not allowed by ACL", or nothing
// to let the call go on.
std::optional<std::string> refusal(const PagePermissions& permissions, const platform::Call& call);

// "*" stands for any run of characters; letters match in the same case.
bool wildcard_match(std::string_view pattern, std::string_view text);

// The opener's test of open_url: fails with "Not allowed to open url <url>"
// (and " with <program>" when one is named; "inAppBrowser" names none).
Result<void> check_open_url(const PluginScope& scope, const std::string& url,
                            const std::optional<std::string>& with);

}  // namespace corvane::shell
