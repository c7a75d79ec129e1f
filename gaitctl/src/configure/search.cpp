/*
 * Ranks the settings against a typed query. match_score rates one row, and search_hits rates the
 * item lines and returns their positions, best first. Moving the selection and counting hits in
 * the search box both go through search_hits, so they agree on the order.
 */
#include <fmt/format.h>
#include <gaitctl/configure/editor_state.hpp>
#include <gaitctl/configure/search.hpp>
#include <zorl/white_space.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace gaitctl::configure {
namespace {

// Code points of UTF-8 text; a malformed byte stands for itself.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    // A stray continuation byte has length 0, and a sequence cut off by the end of the text is too
    // long; both advance by a single byte, so the loop still ends.
    if (length <= 1 || i + length > text.size()) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The shift leaves the lead's payload bits. For c3 a9 the mask is 1f, giving 3, and 3 << 6 |
    // 29 (hex) is e9, "é".
    char32_t c = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    out.push_back(c);
    i += length;
  }
  return out;
}

// Changes ASCII letters only, so the bytes of longer UTF-8 characters pass through the string
// version untouched.
char32_t lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  return out;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The words of the query, split at white space.
std::vector<std::string> words_of(std::string_view query) {
  std::vector<std::string> words;
  for (std::string_view word : zorl::split_white_space(query)) words.emplace_back(word);
  return words;
}

// The word's characters in the name's, in order, scored by how tightly
// they sit; none when they do not all occur.
std::optional<int> in_order(const std::vector<char32_t>& name, const std::vector<char32_t>& word) {
  int score = 100;
  std::optional<std::size_t> previous;
  std::size_t from = 0;
  for (std::size_t k = 0; k < word.size(); ++k) {
    const auto found =
        std::find(name.begin() + static_cast<std::ptrdiff_t>(from), name.end(), word[k]);
    if (found == name.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(found - name.begin());
    if (previous && at == *previous + 1) {
      score += 10;
    } else if (at == 0 || !is_ascii_alnum(name[at - 1])) {
      score += 8;
    } else if (k == 0) {
      score += 2;
    } else {
      // The gap costs more the wider it is, down to -8. `previous` is set here, as k is above 0.
      score += std::max(3 - static_cast<int>(at - *previous), -8);
    }
    previous = at;
    // Moving past the match keeps one character of the name from serving twice.
    from = at + 1;
  }
  return score;
}

}  // namespace

std::optional<int> match_score(const gaitd_params::edit::SettingRow& row, std::string_view query) {
  const gaitd_params::Setting& setting = *row.setting;
  const std::string name = lower(setting.field());
  const std::string haystack =
      lower(fmt::format("{} {} {} {} {}", setting.section(), setting.field(), edit_start_text(row),
                        row.default_text, setting.help));
  const std::vector<char32_t> name_points = code_points(name);
  int score = 0;
  // Every word must match somewhere, and the scores add up. A query without words gives each row
  // 0, which still counts as a match.
  for (const std::string& word : words_of(query)) {
    const std::string lowered = lower(word);
    // A hit in the name ranks by place: in "max_speed", "speed" starts a word at 4 and scores 316,
    // while "peed" at 5 scores 295.
    if (const std::size_t p = name.find(lowered); p != std::string::npos) {
      const bool starts_word = p == 0 || !is_ascii_alnum(static_cast<unsigned char>(name[p - 1]));
      score += (starts_word ? 320 : 300) - static_cast<int>(p);
    } else if (auto ordered = in_order(name_points, code_points(lowered))) {
      score += *ordered;
    } else if (const std::size_t q = haystack.find(lowered); q != std::string::npos) {
      // The weakest kind of match, found in the section, value, default or help: at offset 120 it
      // scores 50 - 12 = 38.
      score += 50 - static_cast<int>(q / 10);
    } else {
      return std::nullopt;
    }
  }
  return score;
}

std::vector<std::size_t> EditorState::search_hits(std::string_view query) const {
  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != EditorLine::Kind::Item) continue;
    // Stores the position in lines_ rather than the row number, because selected_ counts lines.
    if (auto score = match_score(rows_[lines_[i].row], query)) scored.emplace_back(*score, i);
  }
  // Stable, so equal scores keep the order of the list.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> hits;
  for (const auto& [score, line] : scored) hits.push_back(line);
  return hits;
}

}  // namespace gaitctl::configure
