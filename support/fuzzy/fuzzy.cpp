#include "support/fuzzy/fuzzy.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "support/utf8/utf8.h"

namespace support::fuzzy {

namespace {

constexpr int64_t kNone = std::numeric_limits<int64_t>::min() / 4;

// An ill-formed byte becomes 0x110000 + its value, equal to no character.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const utf8::Step s = utf8::step(text, i);
    out.push_back(s.code == utf8::kInvalidCode ? 0x110000 + static_cast<unsigned char>(text[i]) : s.code);
    i += s.length;
  }
  return out;
}

char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
bool is_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Characters beyond ASCII count as letters: identifiers may hold them.
bool is_word(char32_t c) { return is_upper(c) || is_lower(c) || is_digit(c) || c >= 0x80; }

int64_t position_bonus(const std::vector<char32_t>& text, size_t j, const Settings& s) {
  if (j == 0) return s.bonus_head;
  const char32_t prev = text[j - 1], cur = text[j];
  if (is_space(prev)) return s.bonus_head;
  if (!is_word(prev)) return s.bonus_separator;
  if ((is_lower(prev) && is_upper(cur)) || (!is_digit(prev) && is_digit(cur))) return s.bonus_camel;
  return 0;
}

}  // namespace

std::optional<int64_t> score(std::string_view candidate, std::string_view query, const Settings& s) {
  const std::vector<char32_t> text = decode(candidate);
  const std::vector<char32_t> pattern = decode(query);
  const size_t n = text.size(), m = pattern.size();
  if (m == 0) return 0;
  if (m > n) return std::nullopt;
  // In order at all? Spares the table for most misses.
  for (size_t i = 0, j = 0;; ++j) {
    if (i == m) break;
    if (j == n) return std::nullopt;
    if (fold(text[j]) == fold(pattern[i])) ++i;
  }
  std::vector<int64_t> bonus(n);
  for (size_t j = 0; j < n; ++j) bonus[j] = position_bonus(text, j, s);
  // prev[j]: the best score of the query so far with its last character
  // matched at j; kNone where it cannot be.
  std::vector<int64_t> prev(n, kNone), cur(n, kNone);
  for (size_t i = 0; i < m; ++i) {
    const char32_t q = pattern[i];
    // gap: the best prev[k] + gap cost for k <= j - 2, carried along j.
    int64_t gap = kNone;
    for (size_t j = 0; j < n; ++j) {
      if (gap != kNone) gap += s.gap_extension;
      if (i > 0 && j >= 2 && prev[j - 2] != kNone) gap = std::max(gap, prev[j - 2] + s.gap_start);
      cur[j] = kNone;
      if (fold(text[j]) != fold(q)) continue;
      int64_t here = s.match + (i == 0 ? bonus[j] * s.first_char_multiplier : bonus[j]);
      if (text[j] != q) here += s.case_mismatch;
      if (i == 0) {
        cur[j] = here;
        continue;
      }
      int64_t best = kNone;
      if (j >= 1 && prev[j - 1] != kNone) best = prev[j - 1] + s.bonus_consecutive;
      if (gap != kNone) best = std::max(best, gap);
      if (best != kNone) cur[j] = best + here;
    }
    std::swap(prev, cur);
  }
  int64_t best = kNone;
  for (int64_t v : prev) best = std::max(best, v);
  if (best == kNone) return std::nullopt;
  return best;
}

}  // namespace support::fuzzy
