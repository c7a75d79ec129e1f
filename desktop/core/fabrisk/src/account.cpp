#include "corvane/fabrisk/account.hpp"

#include <algorithm>

namespace corvane::fabrisk {
namespace {

bool all_of_after(std::string_view text, std::string_view prefix, bool (*allowed)(char)) {
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return false;
  text.remove_prefix(prefix.size());
  return std::ranges::all_of(text, allowed);
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool uuid_char(char c) {
  return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}

}  // namespace

bool is_archive_account(std::string_view account) {
  if (account.empty()) return true;
  if (account.size() > 160) return false;
  return all_of_after(account, "uuid:", uuid_char) || all_of_after(account, "id:", digit);
}

}  // namespace corvane::fabrisk
