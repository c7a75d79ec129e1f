#pragma once
// What makes a `download_file` call a knowledge download, and the one shape
// of address such a download may fetch: the user's device behind the relay
// host on port 16667, bound to one account. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "corvane/delivery/transfer.hpp"
#include "corvane/error.hpp"

namespace corvane::delivery::download {

inline constexpr std::uint16_t knowledge_port = 16667;
inline constexpr const char* knowledge_url_invalid = "知识库下载地址无效，请重新打开知识库";

// "knowledge-" followed by 36 characters in the form of a UUID (hex digits
// of either case, "-" at 8, 13, 18 and 23).
bool is_knowledge_key(std::string_view key);

struct KnowledgeTarget {
  std::string expected_account_uuid;
  KnowledgeKind kind;
};

// The checked address's account and kind, or `knowledge_url_invalid`.
Result<KnowledgeTarget> check_knowledge_url(std::string_view url, std::string_view relay_host);

// Both read the query as form data ("+" a space, percent escapes decoded).
// The first `expectedAccountUuid` value, if any.
std::optional<std::string> expected_account_param(std::string_view query);
// Some `download` parameter has the value "1".
bool has_download_flag(std::string_view query);

}  // namespace corvane::delivery::download
