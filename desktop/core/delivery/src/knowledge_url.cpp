/*
 * Decides whether a URL is a knowledge download and of which kind. The parsed URL is compared in
 * stages: origin, a path of exactly eight pieces, then the query; a mismatch at any stage gives
 * the same error, so the caller can't tell which part failed. The check of a key's form stands
 * apart and takes no part in this.
 */
#include "corvane/delivery/knowledge_url.hpp"

#include <algorithm>
#include <ranges>
#include <span>
#include <vector>

#include "corvane/form_urlencoded.hpp"
#include "corvane/url.hpp"

namespace corvane::delivery::download {
namespace {

bool uuid_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool id_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

// The limit counts bytes, which equal characters here because only ASCII passes.
bool id_text(std::string_view text, std::size_t longest) {
  return !text.empty() && text.size() <= longest && std::ranges::all_of(text, id_character);
}

// A leading slash gives an empty first piece, so /p/x/api splits into "", "p", "x" and "api". The
// pieces point into the given path, which must outlive them.
std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (const auto piece : std::views::split(path, '/'))
    pieces.emplace_back(piece.begin(), piece.end());
  return pieces;
}

// Reads pieces 5 to 7 without a bounds check, so the caller must have made sure there are eight.
// The ending media/ab_1/file gives media, and organizer/library/report gives report.
std::optional<KnowledgeKind> kind_of(const std::vector<std::string_view>& pieces) {
  const auto ending = std::span(pieces).subspan(5);
  if (ending[0] == "organizer" && ending[1] == "library" && ending[2] == "report")
    return KnowledgeKind::report;
  // Passing the piece's own size as the limit means only emptiness and characters are tested, not
  // length.
  if (ending[2] != "file" || !id_text(ending[1], ending[1].size())) return std::nullopt;
  if (ending[0] == "media") return KnowledgeKind::media;
  if (ending[0] == "documents") return KnowledgeKind::document;
  return std::nullopt;
}

}  // namespace

bool is_knowledge_key(std::string_view key) {
  constexpr std::string_view prefix = "knowledge-";
  if (key.size() != prefix.size() + 36 || !key.starts_with(prefix)) return false;
  const std::string_view uuid = key.substr(prefix.size());
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Dashes at these places leave groups of 8, 4, 4, 4 and 12 hex digits.
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? uuid[i] != '-' : !uuid_hex_digit(uuid[i])) return false;
  }
  return true;
}

Result<KnowledgeTarget> check_knowledge_url(std::string_view text, std::string_view relay_host) {
  const auto url = parse_url(text);
  // A missing host is unequal to relay_host, so such a URL fails here too.
  if (!url || url->scheme != "https" || url->host != relay_host || url->port != knowledge_port ||
      !url->username.empty() || url->password || url->fragment)
    return corvane::fail(knowledge_url_invalid);
  const auto pieces = path_pieces(url->path);
  if (pieces.size() != 8 || !pieces[0].empty() || pieces[1] != "p" || pieces[2].empty() ||
      pieces[3] != "api" || pieces[4] != "knowledge")
    return corvane::fail(knowledge_url_invalid);
  const auto kind = kind_of(pieces);
  if (!kind || !url->query) return corvane::fail(knowledge_url_invalid);
  const auto pairs = form::parse(*url->query);
  // A repeated account is refused, since readers that take the first and readers that take the
  // last would disagree on whose download it is.
  const auto accounts = std::ranges::count_if(
      pairs, [](const auto& pair) { return pair.first == "expectedAccountUuid"; });
  const auto account = expected_account_param(*url->query);
  if (accounts != 1 || !account || !id_text(*account, 128) || !has_download_flag(*url->query))
    return corvane::fail(knowledge_url_invalid);
  return KnowledgeTarget{*account, *kind};
}

// The first match wins. A parameter present but empty gives an empty string, not nullopt.
std::optional<std::string> expected_account_param(std::string_view query) {
  for (auto& [name, value] : form::parse(query))
    if (name == "expectedAccountUuid") return std::move(value);
  return std::nullopt;
}

bool has_download_flag(std::string_view query) {
  return std::ranges::any_of(form::parse(query), [](const auto& pair) {
    return pair.first == "download" && pair.second == "1";
  });
}

}  // namespace corvane::delivery::download
