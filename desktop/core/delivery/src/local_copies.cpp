/*
 * Supplies a file on disk for a URL, reusing an earlier download where it can. A path recorded in
 * the index counts only while it still leads to a regular file that isn't empty; otherwise the
 * document is fetched and recorded for the next call. The flag in the result tells a reused copy
 * from a fresh one.
 */
#include "corvane/delivery/local_copies.hpp"

#include <optional>
#include <system_error>

#include "corvane/delivery/local_copy_index.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/delivery/transfer.hpp"
#include "corvane/host/host.hpp"
#include "corvane/utf8.hpp"

namespace corvane::delivery::share {
namespace local_copies_detail {

// Links are followed: what counts is the file they lead to.
bool usable_copy(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::status(file, error))) return false;
  const auto size = std::filesystem::file_size(file, error);
  return !error && size != 0;
}

}  // namespace local_copies_detail

Result<LocalCopy> local_copy(host::Host& app, const std::string& url, const std::string& name) {
  const auto key = local_copy_key(url);
  // A missing index is no failure: lookup and recording are skipped and the file is downloaded.
  const auto index = app.states.find<LocalCopyIndex>();
  if (key && index)
    if (auto known = find_local_copy(*index, *key);
        known && local_copies_detail::usable_copy(*known))
      return LocalCopy{std::move(*known), true};

  auto fetched = download::fetch_document({app, url, name, key.value_or("")});
  if (!fetched) return std::unexpected(fetched.error());
  // Only a knowledge download ends without a file and without a failure.
  if (!*fetched) return corvane::fail("下载中断：下载已取消");
  if (index) remember_local_copy(*index, url, (*fetched)->file);
  return LocalCopy{std::move((*fetched)->file), false};
}

std::string display_name(const std::filesystem::path& file, const std::string& name) {
  // A path ending in a slash has no last part, so the given name is used.
  const auto last = file.filename().string();
  return last.empty() ? name : utf8::repair(last);
}

}  // namespace corvane::delivery::share
