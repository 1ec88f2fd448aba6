#pragma once
// Completion at the code-insight cursor: what may be typed where the parse
// stopped (symbols visible there, members after a dot, unit names and their
// namespace prefixes in a uses clause, keywords of the place), built from
// the analyser's record at the cursor. Nothing is parsed here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/db/front_end.h"
#include "korvex/db/root_database.h"
#include "korvex/lexer/token_kind.h"
#include "wisp-text/wisp_text.h"

namespace korvex::completion {

// The trigger data of one request; the language server sets all three.
struct CompletionOptions {
  bool keywords = true;         // keyword entries
  bool symbols = true;          // symbol, unit-name and namespace entries
  bool unit_namespaces = true;  // in a uses clause, the namespace prefixes of the unit names too
};

// Item kinds beside the symbol-kind codes.
inline constexpr uint8_t kUnitNameKind = 9;
inline constexpr uint8_t kNamespaceKind = 10;
inline constexpr uint8_t kKeywordKind = 33;

// Tag bits of an entry.
inline constexpr uint8_t kTagBuiltin = 1;        // a symbol of the System unit's built-ins
inline constexpr uint8_t kTagSpecialSystem = 2;  // a special system type

struct CompletionEntry {
  wisp::WispText label;
  std::string detail;  // the declaration of a symbol; empty for unit names, namespaces and keywords
  // Keywords only: "~", the keyword's place in its list (two digits or more)
  // and the label, so keywords sort after the symbols.
  std::optional<wisp::WispText> sort_text;
  uint8_t kind = 0;  // symbol-kind code; kUnitNameKind, kNamespaceKind, kKeywordKind
  uint8_t tags = 0;
  friend bool operator==(const CompletionEntry&, const CompletionEntry&) = default;
};

// A keyword at place `index` of its list: label = the token's name lowered
// ("resourcestring", a directive's name for a directive token), sort text
// "~", the index in two digits or more, the label.
CompletionEntry keyword_entry(size_t index, lexer::TokenKind token);
// The symbol entries of the place, by its completion kind.
void complete_symbols(std::vector<CompletionEntry>& out, db::KibitzResult& result, db::RootDatabase& db,
                      const CompletionOptions& options);
// The keywords of the place, in list order.
void complete_keywords(std::vector<CompletionEntry>& out, const db::KibitzResult& result, db::RootDatabase& db);

// The entries for the record the parse left at the cursor: symbol entries
// (when options.symbols) before keyword entries (when options.keywords).
std::vector<CompletionEntry> build_completion_entries(db::KibitzResult result, db::RootDatabase& db,
                                                      const CompletionOptions& options);

}  // namespace korvex::completion
