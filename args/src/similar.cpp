/*
 * Picks the candidate most like a mistyped word by scoring them one at a time with Jaro
 * similarity, from 0 for nothing shared to 1 for equal.
 */
#include "similar.hpp"

#include <algorithm>

namespace args {

namespace {

double jaro(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal characters match only within this distance: 1 for words of four or five letters. The
  // test below keeps the unsigned value from wrapping.
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_hit(a.size()), b_hit(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t from = i > window ? i - window : 0;
    std::size_t to = std::min(b.size(), i + window + 1);
    for (std::size_t j = from; j < to; ++j) {
      if (b_hit[j] || a[i] != b[j]) continue;
      a_hit[i] = b_hit[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  // Compares matched characters in order. "lits" and "list" match in all 4, with 2 out of order,
  // giving (1 + 1 + 3/4) / 3, about 0.92.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

}  // namespace

std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  double best_score = 0.7;
  for (const std::string& candidate : candidates) {
    double score = jaro(typed, candidate);
    // On a tie the earlier candidate stays.
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace args
