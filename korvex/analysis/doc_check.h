#pragma once
// The documentation of a run: each documented symbol's comment read,
// stripped of its "///" prefixes and passed through the comment XML pass,
// the results filed in one collector (DocCheckOptions) that the tables of
// contents, the metadata builder and the page writers read afterwards; and
// the check of a whole unit, whose problems come back at their file, line
// and column.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvex/analysis/doc_comment_xml.h"
#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/unit_record.h"
#include "korvex/source/source_file.h"
#include "korvex/types/db.h"
#include "korvex/types/ids.h"
#include "support/error/error.h"

namespace korvex::analysis {

// The resources folder name of unit checks.
inline constexpr std::string_view kDocResourcesFolder = "resources";

// For each member, the members it implements or overrides.
using MemberRelationMap = std::unordered_map<types::Sym, std::vector<types::Sym>>;

class DocCheckOptions {
 public:
  std::vector<ImageRef> images;  // every parse's, in parse order
  std::unordered_map<types::Sym, ParsedDoc> docs;  // well-formed comments only
  std::unordered_set<types::Sym> excluded;  // an empty exclude element
  bool check_crefs = false;
  bool allow_unresolved = false;
  bool is_learn_theme = false;

  DocCheckOptions() = default;
  DocCheckOptions(DocCheckOptions&&) = default;
  DocCheckOptions& operator=(DocCheckOptions&&) = default;
  DocCheckOptions(const DocCheckOptions&) = delete;
  DocCheckOptions& operator=(const DocCheckOptions&) = delete;

  DocCheckOptions with_check_flag() && {
    check_crefs = true;
    return std::move(*this);
  }
  DocCheckOptions with_caller_flag(bool value) && {
    allow_unresolved = value;
    return std::move(*this);
  }
  void set_learn_theme(bool value) { is_learn_theme = value; }
  bool learn_theme() const { return is_learn_theme; }

  // Whether the symbol asked to be left out of the documentation.
  bool contains_symbol(types::Sym sym) const { return excluded.contains(sym); }
  // The symbol's whole summary element, none when it has none.
  std::optional<std::string_view> summary_xml(types::Sym sym) const;
  // The documentation of the first overridden member up the chain that has
  // one, else of the first member `relations` says `sym` (then each member
  // up its chain) implements that has one; the symbol's own is not
  // consulted. A comment holding an inheritdoc element is passed over, so
  // "<inheritdoc/>" on every level of a chain reaches the documented one. A
  // chain that comes back on itself ends the search.
  const ParsedDoc* inherited_doc(types::Db& db, types::Sym sym, const MemberRelationMap& relations) const;
};

// A unit's documentation comments by symbol, built once per unit so that a
// symbol's comment is found in constant time.
using DocCommentIndex = std::unordered_map<types::Sym, types::DocRange>;
DocCommentIndex doc_comment_index(const std::vector<std::pair<types::Sym, db::CommentRange>>& comments);

// Reads, strips and parses the comment of `sym` and files the outcome in
// `options`; its problems come back with offsets into the stripped text.
// None when the symbol has no comment, or its text cannot be read or lacks
// the "///" prefixes. `scratch` is reused between calls.
std::optional<std::vector<DocProblem>> parse_symbol_doc(DocCheckOptions& options, DocXmlContext& cx,
                                                        const DocCommentIndex& comments,
                                                        const source::SourceMap& source_map,
                                                        std::optional<std::string_view> resources, types::Sym sym,
                                                        std::string& scratch);

struct UnitDocProblem {
  std::string message;
  source::SourceFile file;  // the unit's main file or an include file
  uint32_t line = 0;        // from 0
  uint32_t column = 0;      // bytes from the line start
  friend bool operator==(const UnitDocProblem&, const UnitDocProblem&) = default;
};

// Every declaration's comment of `unit` (its own symbol, its interface
// part's members, its own members, overloads and type members in walk
// order), filed in `options`; the problems in walk order, those of a
// comment two symbols share (an unscoped enumeration's value) once. An
// error naming the unit when it has no source map.
support::Result<std::vector<UnitDocProblem>> check_unit_docs(DocCheckOptions& options, db::RootDatabase& db,
                                                             db::Unit unit);

}  // namespace korvex::analysis
