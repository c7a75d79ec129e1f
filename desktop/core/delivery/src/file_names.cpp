/*
 * Turns what a response header, a URL or the page offers into a bare file name, and finds a free
 * path for a name in a folder. The sources are tried in order: starred header form, plain header
 * form, URL parameter, page name, then a fixed fallback. Each candidate before the fallback is
 * sanitized, and one that comes out empty passes the turn to the next. The search for a free path
 * does no sanitizing, so it must be given a single path component.
 */
#include "corvane/delivery/file_names.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "corvane/ascii.hpp"
#include "corvane/form_urlencoded.hpp"
#include "corvane/url.hpp"
#include "corvane/utf8.hpp"

namespace corvane::delivery {
namespace file_names_detail {

// Works byte by byte and keeps the length, so an offset found in the lowered text also fits the
// original.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string_view until_semicolon(std::string_view text) {
  return text.substr(0, text.find(';'));
}

// For filename*=UTF-8''a%20b.txt; x=1 the text after the two quotes is cut at the semicolon and
// decoded to "a b.txt". A missing marker gives an empty string.
std::string from_starred_form(std::string_view value, std::string_view lower) {
  constexpr std::string_view marker = "filename*=";
  const auto at = lower.find(marker);
  if (at == std::string_view::npos) return {};
  std::string_view text = utf8::trim_space(value.substr(at + marker.size()));
  // The charset and language before "''" are not looked at.
  if (const auto quotes = text.find("''"); quotes != std::string_view::npos)
    text.remove_prefix(quotes + 2);
  text = strip_quotes(utf8::trim_space(until_semicolon(text)));
  // Decoding comes before sanitizing, so a separator written as %2F still counts as one: a%2Fb.txt
  // ends as b.txt.
  return download::sanitize_file_name(utf8::repair(ascii::percent_decode(text)));
}

std::string from_plain_form(std::string_view value, std::string_view lower) {
  constexpr std::string_view marker = "filename";
  for (auto at = lower.find(marker); at != std::string_view::npos;
       at = lower.find(marker, at + marker.size())) {
    const auto after = at + marker.size();
    // Passes over the word where no equals sign follows directly, as in filename*=, and searches
    // on.
    if (after >= lower.size() || lower[after] != '=') continue;
    const auto text = strip_quotes(utf8::trim_space(until_semicolon(value.substr(after + 1))));
    return download::sanitize_file_name(text);
  }
  return {};
}

std::string from_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->query) return {};
  for (const auto& [key, value] : form::parse(*parsed->query))
    if (key == "path") return download::sanitize_file_name(value);
  return {};
}

bool taken(const std::filesystem::path& path) {
  // The entry itself is looked at, not what it links to, so a link leading nowhere still makes the
  // name taken.
  std::error_code error;
  (void)std::filesystem::symlink_status(path, error);
  return !error;
}

}  // namespace file_names_detail

std::string content_disposition::filename(std::optional<std::string_view> disposition,
                                          std::string_view url, std::string_view name) {
  namespace detail = file_names_detail;
  if (disposition) {
    const std::string value = utf8::repair(*disposition);
    const std::string lower = detail::ascii_lower(value);
    if (auto starred = detail::from_starred_form(value, lower); !starred.empty()) return starred;
    if (auto plain = detail::from_plain_form(value, lower); !plain.empty()) return plain;
  }
  if (auto from_url = detail::from_url(url); !from_url.empty()) return from_url;
  if (auto from_page = download::sanitize_file_name(name); !from_page.empty()) return from_page;
  return std::string(download::fallback_file_name);
}

std::string download::sanitize_file_name(std::string_view text) {
  std::string whole = utf8::repair(text);
  // With both separators made equal, a Windows path loses its folders too.
  std::ranges::replace(whole, '\\', '/');
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  const std::string_view last = std::string_view(whole).substr(whole.rfind('/') + 1);

  // These are dropped, not replaced: a:b?.txt becomes ab.txt.
  constexpr std::string_view refused = "\"*:<>?|";
  std::string kept;
  for (std::size_t i = 0; i < last.size(); ++i) {
    const auto byte = static_cast<unsigned char>(last[i]);
    if (byte < 0x20 || byte == 0x7F || refused.find(last[i]) != std::string_view::npos) continue;
    // U+0080 to U+009F: "\xC2" and a byte from 0x80 to 0x9F (the text is well-formed).
    if (byte == 0xC2 && i + 1 < last.size() && static_cast<unsigned char>(last[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    kept.push_back(last[i]);
  }

  // Outer spaces go first so that dots behind them are reached. A name of dots alone, such as
  // "..", ends empty, which filename takes as no name.
  std::string_view trimmed = utf8::trim_space(kept);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  return std::string(trimmed);
}

// Tries the plain name, then numbers 1 to 999, and gives nullopt when they are all taken. Nothing
// is created, so the path may be taken again before the caller uses it.
std::optional<std::filesystem::path> download::unique_path(const std::filesystem::path& folder,
                                                           std::string_view name) {
  const std::string whole(name);
  if (!file_names_detail::taken(folder / whole)) return folder / whole;
  const auto dot = whole.rfind('.');
  // A dot in first place starts no extension: .env becomes ".env (1)", while a.tar.gz is split at
  // its last dot into "a.tar (1).gz".
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? whole.substr(0, dot) : whole;
  const std::string extension = has_extension ? whole.substr(dot) : std::string();
  for (int i = 1; i <= 999; ++i) {
    auto candidate = folder / (stem + " (" + std::to_string(i) + ")" + extension);
    if (!file_names_detail::taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace corvane::delivery
