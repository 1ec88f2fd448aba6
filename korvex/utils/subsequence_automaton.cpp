#include "korvex/utils/subsequence_automaton.h"

#include <limits>

#include "korvex/utils/utf8.h"

namespace korvex::utils {

namespace {
uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + ('a' - 'A')) : b; }
}  // namespace

SubsequenceAutomaton::SubsequenceAutomaton(std::string_view query) {
  query = query.substr(0, std::numeric_limits<uint32_t>::max() - 1);
  query_.reserve(query.size());
  char_start_.reserve(query.size());
  for (size_t i = 0; i < query.size();) {
    const size_t length = utf8_step(query, i).length;
    for (size_t k = 0; k < length; ++k) {
      query_.push_back(static_cast<char>(lower(static_cast<uint8_t>(query[i + k]))));
      char_start_.push_back(static_cast<uint32_t>(i));
    }
    i += length;
  }
}

SubsequenceAutomaton::State SubsequenceAutomaton::accept(State s, uint8_t b) const {
  if (s >= query_.size()) return s;
  b = lower(b);
  if (b == static_cast<uint8_t>(query_[s])) return s + 1;
  // Inside a character: the bytes read so far were not all of it; start
  // that character over, with this byte as its possible first.
  const uint32_t first = char_start_[s];
  if (first == s) return s;
  return b == static_cast<uint8_t>(query_[first]) ? first + 1 : first;
}

}  // namespace korvex::utils
