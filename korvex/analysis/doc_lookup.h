#pragma once
// What the documentation writers read of a run's collected comments: a
// symbol's stored comment, whether its comment asked to be excluded, and
// the comment a member without one inherits. The run's collector
// implements it.

#include <optional>
#include <string_view>

#include "korvex/analysis/member_walk.h"
#include "korvex/types/db.h"

namespace korvex::analysis {

// A stored comment: its XML and, when it has a well-formed one, the whole
// summary element cut from it. Borrowed from the collector.
struct DocText {
  std::string_view xml;
  std::optional<std::string_view> summary;
};

// Whether a stored comment holds an inheritdoc element: it asks for the
// documentation of the member it overrides or implements in its place.
bool asks_to_inherit(std::string_view xml);

class DocLookup {
 public:
  virtual ~DocLookup() = default;
  // The symbol's own comment; none when it has none stored.
  virtual std::optional<DocText> doc(types::Sym sym) const = 0;
  // Whether the symbol's comment asked to be excluded.
  virtual bool contains_symbol(types::Sym sym) const = 0;
  // The comment of the nearest overridden member that has one, else of the
  // first member it or an overridden member implements (in `implemented`)
  // that has one. A comment that only asks to inherit is passed over.
  virtual std::optional<DocText> inherited_doc(types::Db& db, types::Sym sym,
                                               const SymRelationMap& implemented) const = 0;
};

}  // namespace korvex::analysis
