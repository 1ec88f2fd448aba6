#pragma once
// Strict JSON text to values. Errors read "<what> at line L column C"
// (1-based line, byte column of the offending byte; at the end of the text,
// the column of the last byte).

#include <cstddef>
#include <string>
#include <string_view>

#include "support/error/error.h"
#include "support/json/value.h"

namespace support::json {

struct ParseOptions {
  // Deepest nesting of arrays and objects, the outermost counting as 1; one
  // deeper fails with "recursion limit exceeded".
  std::size_t max_depth = 127;
  // Off: a repeated key keeps its first place and takes the last value.
  // On: every entry is kept in text order (for readers that refuse repeats).
  bool keep_duplicate_keys = false;
};

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Line and column of the byte at `offset` (an offset at or past the end
// gives the column of the last byte).
TextPosition text_position(std::string_view text, std::size_t offset);

// "<message> at line L column C" for the byte at `offset`.
std::string at_position(std::string_view message, std::string_view text, std::size_t offset);

// Exactly one value, optionally surrounded by blanks (space, tab, CR, LF).
support::Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// The values (scalars, arrays and objects, keys aside) `text` holds if it
// is JSON, counted in one pass without building them; the count stops past
// `limit`. A reader caps what a message may cost before parsing it (a parsed
// value costs tens of bytes). On text that is not JSON the count is some
// number and parse gives the error.
std::size_t count_values(std::string_view text, std::size_t limit);

}  // namespace support::json
