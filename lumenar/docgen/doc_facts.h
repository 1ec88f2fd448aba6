#pragma once
// What the documentation check and the tables of contents ask of the
// code-insight layer, behind narrow interfaces: the unit checker with its
// run-wide options and relation indexes, and per symbol its documentation
// kind, topic file stem and exclusion.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/types/ids.h"
#include "support/error/error.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::docgen {

// One problem of a unit's documentation comments: 0-based line and byte
// column in the file that holds the comment.
struct UnitDocProblem {
  std::string message;
  korvex::db::SourceFile file;
  uint32_t line = 0;
  uint32_t column = 0;
};

// Per symbol, what the tables of contents need.
class TocFacts {
 public:
  virtual ~TocFacts() = default;
  // Excluded from the documentation by its comment.
  virtual bool contains_symbol(korvex::types::Sym sym) const = 0;
  // Set by the build for the Learn theme.
  virtual bool learn_theme() const = 0;
  // The symbol's DocKind.
  virtual uint8_t doc_kind(korvex::db::RootDatabase& db, korvex::types::Sym sym) const = 0;
  // Display text with angle brackets turned into parentheses: anchors.
  virtual std::string file_stem(korvex::db::RootDatabase& db, korvex::types::Sym sym) const = 0;
};

// The state of one documentation check: its options (filled by every unit
// checked) and its two relation indexes. Handed on to the tables of
// contents and the renderers, which only read it.
class DocCheckRun : public TocFacts {
 public:
  // The unit's problems in the order found; an error when the unit cannot
  // be checked at all (the check goes on with the next unit).
  virtual support::Result<std::vector<UnitDocProblem>> check_unit(korvex::db::RootDatabase& db,
                                                                   korvex::db::Unit unit) = 0;
  // Records the unit's type relations and member relations, leaving out
  // what the project hides or the comments exclude.
  virtual void collect_relations(korvex::db::RootDatabase& db, const workspace::Workspace& workspace,
                                 korvex::db::Unit unit) = 0;
  virtual void set_learn_theme(bool value) = 0;
};

// Makes the run's state: crefs resolved, unresolved ones reported unless
// `allow_unresolved_crefs`.
using DocCheckRunFactory = std::function<std::unique_ptr<DocCheckRun>(bool allow_unresolved_crefs)>;

}  // namespace lumenar::docgen
