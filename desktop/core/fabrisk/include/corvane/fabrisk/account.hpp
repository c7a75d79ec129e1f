#pragma once
// The archive account a workbench start is made for: empty, or at most 160
// bytes of "uuid:" and one or more ASCII letters, digits, ".", "_", ":" or
// "-", or of "id:" and one or more ASCII digits. Pure; any thread.

#include <string_view>

namespace corvane::fabrisk {

inline constexpr const char* account_invalid = "本机档案账号无效";

bool is_archive_account(std::string_view account);

}  // namespace corvane::fabrisk
