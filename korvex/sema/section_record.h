#pragma once
// What a unit's location table keeps beside its symbol locations: the
// records of the heading, the clauses and the sections of the unit, in the
// order they were met, and the table type itself.

#include <cstdint>

#include "korvex/source/loc_table.h"
#include "korvex/types/ids.h"
#include "wisp-text/wisp_text.h"

namespace korvex::sema {

// Numbered as the section records are stored.
enum class SectionKind : uint8_t {
  Heading,          // unit_kind and text: "unit Foo"
  Requires,         // the keyword of a package's requires clause
  RequiredPackage,  // text: the package name
  UsesKeyword,      // text: the clause's label ("interface uses", ...)
  UsedUnit,         // text: the unit name
  Interface,
  Implementation,
  Initialization,
  Finalization,
  End,
};

struct SectionRecord {
  SectionKind kind = SectionKind::Heading;
  uint8_t unit_kind = 0;  // Heading only: the heading kind byte
  wisp::WispText text;
  friend bool operator==(const SectionRecord&, const SectionRecord&) = default;
};

// Records hold positions of the unit's combined text: (start, end, name
// start, name length); a section record's range is given as (p, p + n, p, n).
using UnitLocTable = source::LocTable<types::Sym, SectionRecord>;

}  // namespace korvex::sema
