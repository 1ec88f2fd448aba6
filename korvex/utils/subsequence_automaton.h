#pragma once
// The automaton of the symbol-name search: accepts every key that holds
// the query as a subsequence, ASCII letters compared without case. A
// character of the query written with several bytes matches only where a
// key holds all of its bytes in a row, so a non-ASCII query cannot match
// the stray bytes of other characters. It never rules a prefix out, so a
// search with it reads every key of a map.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::utils {

class SubsequenceAutomaton {
 public:
  // The number of query bytes matched so far; the query's length accepts.
  using State = uint32_t;

  // Queries are typed by a user; one longer than 4 GiB is cut there.
  explicit SubsequenceAutomaton(std::string_view query);

  State start() const { return 0; }
  State accept(State s, uint8_t b) const;
  bool is_match(State s) const { return s == query_.size(); }
  bool can_match(State) const { return true; }

 private:
  std::string query_;                // ASCII letters lowered
  std::vector<uint32_t> char_start_; // per byte: where its character starts
};

}  // namespace korvex::utils
