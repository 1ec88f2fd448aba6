#pragma once
// A fuzzy subsequence matcher: a query matches a candidate when its
// characters occur in the candidate in order, ignoring the case of ASCII
// letters; the score of a match is the best alignment found by dynamic
// programming, rewarding matches at word heads, after separators, at
// camel-case humps and in runs, and charging gaps between matched
// characters and letters whose case differs. Texts are UTF-8 and compared
// by character (an ill-formed byte is a character of its own).
//
// Cost: length of candidate times length of query, memory linear in the
// candidate.

#include <cstdint>
#include <optional>
#include <string_view>

namespace support::fuzzy {

struct Settings {
  int32_t match = 0;              // every matched character
  int32_t gap_start = 0;          // the first unmatched character between two matches
  int32_t gap_extension = 0;      // each further one
  int32_t first_char_multiplier = 1;  // applied to the bonus of the first query character's match
  int32_t bonus_head = 0;         // a match at the start of the text or of a word (after white space)
  int32_t bonus_separator = 0;    // a match after any other non-alphanumeric character
  int32_t bonus_camel = 0;        // an upper-case letter after a lower-case one, a digit after a non-digit
  int32_t bonus_consecutive = 0;  // a match right after the previous one
  int32_t case_mismatch = 0;      // a matched letter of the other case
};

// The score, or none when the query's characters do not occur in order.
// An empty query matches everything with score 0.
std::optional<int64_t> score(std::string_view candidate, std::string_view query, const Settings& settings);

}  // namespace support::fuzzy
